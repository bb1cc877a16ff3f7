// The installer window. Its phase is what its controls show; every handler
// moves it on by showing, hiding, enabling and disabling controls.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "site/site_identity.h"

class QTimer;

namespace Ui {
class TForm1;
}

namespace tvm::network {
struct ComputerSelection;
}

namespace tvm::shell {

// What the start-up checks of the installer window's creation leave for its
// controls.
struct CreationFindings {
    std::optional<site::BuildValues> build;  // the site values of the program's resources
    bool tvmDetecte = false;                 // the suite is installed: Label4 says so
    bool notice = false;                     // the checks ran to the end: Memo2 shows the notice
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // The window's creation in two steps. FormCreate runs its start-up
    // checks before the window is built, so that the information window can
    // show without waiting for this one: where the window would close itself
    // (a newer installed version kept), the quit confirmation is asked as its
    // close would ask it, and a yes closes mainWindow, the information
    // window, which ends the program. An error stops the checks and is shown
    // in the standard error box. The window is then built with what they
    // found (hidden, as a closed window is).
    static CreationFindings FormCreate(QWidget* mainWindow);
    TForm1(QWidget* mainWindow, const CreationFindings& found, QWidget* parent = nullptr);
    ~TForm1() override;

    // Events.
    void FormActivate(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    // FormCloseQuery's answer: a close the installer allowed, or a yes to the quit question.
    static bool QuitConfirmed();
    void FormClose(QObject* Sender);

    // Site form and mode choice.
    void Button1Click(QObject* Sender);  // "Enregistrer"
    // "Installation en réseau" of the mode choice; the form names this handler `c`.
    void SpeedButton5Click(QObject* Sender);
    void SpeedButton6Click(QObject* Sender);  // "Installation monoposte"
    void SpeedButton4Click(QObject* Sender);  // "Annuler"
    void Timer1Timer(QObject* Sender);        // blink of the share-tool panel

    // Network analysis and computer choice.
    void SpeedButton1Click(QObject* Sender);  // "Analyse"
    void TimerAnalyseTimer(QObject* Sender);
    void ListeExist();
    void WindowsMe();

    // Pre-installation, network installation and the copies they use.
    void SpeedButton2Click(QObject* Sender);  // "pré-Installation"
    void SpeedButton3Click(QObject* Sender);  // "Installation en réseau"
    void CopyNetStd(const std::string& source, const std::string& destination);
    bool FileCopyStd(const std::string& source, const std::string& destination);
    std::string ConversionChemin(const std::string& path);

    // Auxiliary windows and tools.
    void ButtonInfoClick(QObject* Sender);  // "Information"
    void Label16Click(QObject* Sender);     // the share-tool panel
    void BtnRedemClick(QObject* Sender);    // "Mot de passe"

    // The site form's edits as an identity, and back.
    site::SiteIdentity SiteForm() const;
    void SetSiteForm(const site::SiteIdentity& identity);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Watches the activations of every window of the program (see focusFromOtherProgram_).
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The controls, named as the form names them (tests find them by object name).
    std::unique_ptr<Ui::TForm1> ui_;
    QTimer* TimerAnalyse;
    QTimer* Timer1;

    // Timers are no widgets: a form holds none.
    void makeTimers();
    void connectHandlers();
    void PrefillRegistre();

    // Entering the phases of the window, as the handlers move it on.
    void enterModeChoice();
    void enterReadyToAnalyse();
    void enterComputerChoice();
    void enterPasswordNeeded();
    void enterReadyForNetworkInstallation();
    void enterSingleWorkstation();

    QWidget* mainWindow_;
    // Set while the prefill's own error box is open: its closing activates
    // the window again, and retrying then would show the box for ever.
    bool inPrefillError_ = false;
    bool deactivatedByPrefillError_ = false;
    // FormActivate runs at the first activation and when the focus comes
    // back from another window of the program, not from another program.
    bool activatedOnce_ = false;
    bool focusFromOtherProgram_ = false;

    // ComputerList as the network and deployment logic sees it.
    network::ComputerSelection selection() const;

    // Closes the window without the quit confirmation (the installer's own close).
    void closeWithoutAsking();
};

// The installer window of the run (reached by the handlers of other windows).
extern TForm1* Form1;

inline constexpr const char* kMsgQuitter = "Etes-vous s\xFBr de vouloir Quitter l'installation ?";

}  // namespace tvm::shell
