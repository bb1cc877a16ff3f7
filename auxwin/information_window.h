// The information window: the first window shown and the program's main
// window; its "Continuer" opens the installer window.
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

namespace Ui {
class TForm2;
}

namespace tvm::auxwin {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // When the controls are made. Later: the empty window can be shown
    // sooner, as the font configuration and the texts are not needed to
    // map it; the controls are then made as soon as it is mapped, before it
    // is painted, or at the first ensureControls().
    enum class Controls { Now, Later };
    explicit TForm2(QWidget* parent = nullptr, Controls controls = Controls::Now);
    ~TForm2() override;
    void ensureControls();

    // The window "Continuer" shows (the installer window), or where to get
    // it when "Continuer" is pressed.
    void setInstallerWindow(QWidget* w);
    void setInstallerWindowSource(std::function<QWidget*()> source) { installerWindow_ = std::move(source); }
    // Runs once, as soon as the window has been painted for the first time
    // (queued: after the painted window has gone to the screen).
    void setAfterFirstPaint(std::function<void()> f) { afterFirstPaint_ = std::move(f); }
    // Called when this window closes: the program ends.
    void setOnClosed(std::function<void()> f) { onClosed_ = std::move(f); }

    void Button1Click(QObject* Sender);  // "Continuer"
    void Label13Click(QObject* Sender);  // the web address

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // The controls, named as the form names them (tests find them by object
    // name); none until they are made.
    std::unique_ptr<Ui::TForm2> ui_;
    void completeForm();

    std::function<QWidget*()> installerWindow_;
    std::function<void()> onClosed_;
    std::function<void()> afterFirstPaint_;
};

inline constexpr const char* kAdresseSite = "http://www.tavelmo.fr";

// The window of the run, set by the program start.
extern TForm2* Form2;

}  // namespace tvm::auxwin
