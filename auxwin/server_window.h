// The window that explains what a server is.
#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class TFinfoServer;
}

namespace tvm::auxwin {

class TFinfoServer : public QDialog {
    Q_OBJECT
public:
    explicit TFinfoServer(QWidget* parent = nullptr);
    ~TFinfoServer() override;

    void Button1Click(QObject* Sender);  // "OK"

private:
    void setFonts();

    // The controls, named as the form names them (tests find them by object name).
    std::unique_ptr<Ui::TFinfoServer> ui_;
};

// The window of the run, set by the program start.
extern TFinfoServer* FinfoServer;

}  // namespace tvm::auxwin
