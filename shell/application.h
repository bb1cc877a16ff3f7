// The program's four windows, created in their fixed order, and the run.
#pragma once

#include <memory>

#include "shell/installer_window.h"

namespace tvm::auxwin {
class TFDB;
class TFinfoServer;
class TForm2;
}  // namespace tvm::auxwin

namespace tvm::shell {

class InstallerApp {
public:
    // Needs a QApplication and an installed session. Creates Form2 (the main
    // window, its controls made once it is mapped), runs the start-up checks
    // of Form1's creation, and hooks the session's log-off to the installer
    // window. Form1, FinfoServer and FDB are built once Form2 has been
    // painted (run()), or at the first call below or use that needs them
    // ("Continuer", a log-off query). Each call below gives a window with
    // its controls.
    InstallerApp();
    ~InstallerApp();
    InstallerApp(const InstallerApp&) = delete;
    InstallerApp& operator=(const InstallerApp&) = delete;

    auxwin::TForm2* form2();
    TForm1* form1();
    auxwin::TFinfoServer* finfoServer();
    auxwin::TFDB* fdb();

    // The main window has closed (or the session was logged off): the
    // program ends, at once or as soon as its message loop would start. No
    // window is asked whether it may close.
    bool terminated() const { return terminated_; }
    void terminate();

    // Ends the program once the handler that is running has returned: the
    // installer window is hidden and the main window closed, with no close
    // question. Boxes and modal windows that the handler still shows, and
    // its pauses, run nested loops and do not count as its end. For the
    // pre-installation on a Windows the suite does not run on: call it where
    // the package check's verdict names that Windows, after the warning
    // (deploy's PreinstallWindow::endProgramAfterRun). Acts on the running
    // InstallerApp; does nothing when there is none or the end is on its way.
    static void endAfterCurrentHandler();

    // Shows Form2 and runs the message loop until the program ends.
    int run();

private:
    void endWhenHandlerReturned(int delayMs);
    // Builds Form1, FinfoServer and FDB unless they are there.
    void buildInstallerWindows();

    std::unique_ptr<auxwin::TForm2> form2_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<auxwin::TFinfoServer> finfoServer_;
    std::unique_ptr<auxwin::TFDB> fdb_;
    CreationFindings creation_;
    bool terminated_ = false;
    bool inRun_ = false;
    bool endRequested_ = false;
    int endRequestLoopLevel_ = 0;
};

}  // namespace tvm::shell
