// The window that explains what a server is.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tvm::auxwin {

class TFinfoServer : public QDialog {
    Q_OBJECT
public:
    explicit TFinfoServer(QWidget* parent = nullptr);

    void Button1Click(QObject* Sender);  // "OK"

private:
    // Controls, named as the form names them (tests find them by object name).
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QPushButton* Button1;
};

// The window of the run, set by the program start.
extern TFinfoServer* FinfoServer;

}  // namespace tvm::auxwin
