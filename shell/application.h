// The program's four windows, created in their fixed order, and the run.
#pragma once

#include <memory>

namespace tvm::auxwin {
class TFDB;
class TFinfoServer;
class TForm2;
}  // namespace tvm::auxwin

namespace tvm::shell {

class TForm1;

class InstallerApp {
public:
    // Needs a QApplication and an installed session. Creates Form2 (the main
    // window), Form1 (whose creation runs the start-up checks), FinfoServer
    // and FDB, and hooks the session's log-off to the installer window.
    InstallerApp();
    ~InstallerApp();
    InstallerApp(const InstallerApp&) = delete;
    InstallerApp& operator=(const InstallerApp&) = delete;

    auxwin::TForm2* form2() const { return form2_.get(); }
    TForm1* form1() const { return form1_.get(); }
    auxwin::TFinfoServer* finfoServer() const { return finfoServer_.get(); }
    auxwin::TFDB* fdb() const { return fdb_.get(); }

    // The main window has closed (or the session was logged off): the
    // program ends, at once or as soon as its message loop would start.
    bool terminated() const { return terminated_; }
    void terminate();

    // Shows Form2 and runs the message loop until the program ends.
    int run();

private:
    std::unique_ptr<auxwin::TForm2> form2_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<auxwin::TFinfoServer> finfoServer_;
    std::unique_ptr<auxwin::TFDB> fdb_;
    bool terminated_ = false;
};

}  // namespace tvm::shell
