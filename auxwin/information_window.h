// The information window: the first window shown and the program's main
// window; its "Continuer" opens the installer window.
#pragma once

#include <functional>

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace tvm::auxwin {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // The window "Continuer" shows (the installer window).
    void setInstallerWindow(QWidget* w) { installerWindow_ = w; }
    // Called when this window closes: the program ends.
    void setOnClosed(std::function<void()> f) { onClosed_ = std::move(f); }

    void Button1Click(QObject* Sender);  // "Continuer"
    void Label13Click(QObject* Sender);  // the web address

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // Controls, named as the form names them (tests find them by object name).
    QLabel* Panel1;
    QScrollArea* ScrollBox1;
    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QLabel* Label2;
    QPlainTextEdit* Memo2;
    QPushButton* Button1;
    QLabel* Label13;

    QWidget* installerWindow_ = nullptr;
    std::function<void()> onClosed_;
};

inline constexpr const char* kAdresseSite = "http://www.tavelmo.fr";

// The window of the run, set by the program start.
extern TForm2* Form2;

}  // namespace tvm::auxwin
