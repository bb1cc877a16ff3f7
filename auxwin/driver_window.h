// The database-driver window, shown once the installation mode is chosen.
// It has no close box: only "Continuer" closes it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tvm::auxwin {

class TFDB : public QDialog {
    Q_OBJECT
public:
    explicit TFDB(QWidget* parent = nullptr);

    void Button1Click(QObject* Sender);  // "Installer BD"
    void Button2Click(QObject* Sender);  // "Continuer"

    void reject() override;  // Escape does not close it either

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // Controls, named as the form names them (tests find them by object name).
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* Button1;
    QPushButton* Button2;

    bool closing_ = false;
};

// The window of the run, set by the program start.
extern TFDB* FDB;

}  // namespace tvm::auxwin
