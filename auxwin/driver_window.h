// The database-driver window, shown once the installation mode is chosen.
// It has no close box: only "Continuer" closes it.
#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class TFDB;
}

namespace tvm::auxwin {

class TFDB : public QDialog {
    Q_OBJECT
public:
    explicit TFDB(QWidget* parent = nullptr);
    ~TFDB() override;

    void Button1Click(QObject* Sender);  // "Installer BD"
    void Button2Click(QObject* Sender);  // "Continuer"

    void reject() override;  // Escape does not close it either

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // The controls, named as the form names them (tests find them by object name).
    std::unique_ptr<Ui::TFDB> ui_;

    bool closing_ = false;
};

// The window of the run, set by the program start.
extern TFDB* FDB;

}  // namespace tvm::auxwin
