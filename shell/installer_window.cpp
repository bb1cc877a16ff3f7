/*
 * Leads an installation from the site form through mode choice, network analysis and computer
 * choice to the pre-installation and the network installation. FormCreate runs its checks before
 * the window exists, and the constructor puts their findings into the controls. After that,
 * signals reach the handlers through Guarded; a handler reads the controls into a plain input,
 * calls the site, network or deploy code and enters the next phase by changing controls. The
 * analysis spans several events: SpeedButton1Click starts it, a timer waits for its result file,
 * and ListeExist carries on. Flags that outlast a handler are kept in Installer() or, for
 * activation, in the window.
 */
#include "shell/installer_window.h"

#include <chrono>
#include <exception>

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include "auxwin/button_actions.h"
#include "auxwin/driver_window.h"
#include "auxwin/server_window.h"
#include "deploy/network_install.h"
#include "deploy/preinstall.h"
#include "deploy/share_copy.h"
#include "network/analysis.h"
#include "network/enumeration.h"
#include "network/list_files.h"
#include "package/system_folders.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shell/application.h"
#include "shell/computer_list_controls.h"
#include "shell/installer_form.h"
#include "shell/installer_state.h"
#include "shell/startup_checks.h"
#include "shell/ui_installer_window.h"
#include "site/build_values.h"
#include "site/site_form.h"
#include "site/site_identity.h"
#include "site/site_record.h"
#include "ui/cp1252.h"
#include "ui/error_guard.h"
#include "ui/fonts_colours.h"
#include "ui/widgets.h"

namespace tvm::shell {

using namespace tvm::ui;
using platform::MessageDlg;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;

// The constructor does not set this pointer and it owns nothing. The destructor resets it, so
// users test it for null.
TForm1* Form1 = nullptr;

namespace {

// The information window closes with the installer window: its close ends the program.
void closeMainWindow(QWidget* mainWindow) {
    try {
        if (mainWindow) mainWindow->close();
    } catch (...) {
        // The program ends all the same.
    }
}

}  // namespace

// The order matters: setupUi makes the controls that completeInstallerForm adjusts, and makeTimers
// makes the timers that connectHandlers connects. The findings come last and replace the form's
// own texts; an absent finding leaves its controls as they are.
TForm1::TForm1(QWidget* mainWindow, const CreationFindings& found, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::TForm1>()),
      mainWindow_(mainWindow) {
    // The controls are made in the window's font: a drop-down list whose font
    // changes makes its list at once instead of when it first opens.
    setFont(uiFont(8));
    ui_->setupUi(this);
    completeInstallerForm(*ui_);
    makeTimers();
    connectHandlers();
    centerOnScreen(this);
    // A filter on the application object sees the events of the other windows too, which
    // eventFilter needs. Qt drops the filter when this window is destroyed.
    QCoreApplication::instance()->installEventFilter(this);

    if (found.build) {
        // PrefillRegistre reads the form before it reads the registry, so these values are what
        // the prefill starts from.
        ui_->ERNE->setText(qs(trimControl(found.build->RNE)));
        ui_->ENom->setText(qs(trimControl(found.build->Ecole)));
        ui_->EVille->setText(qs(trimControl(found.build->Ville)));
        ui_->ECode->setText(qs(trimControl(found.build->Code)));
    }
    if (found.tvmDetecte) ui_->Label4->setText(qs(kTvmDetecte));
    if (found.notice) {
        std::vector<std::string> notice;
        // The array of lines ends with a null pointer instead of carrying a count.
        for (const char* const* line = NoticeLegale(); *line; ++line) notice.emplace_back(*line);
        setLines(ui_->Memo2, notice);
    }
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

// Timers are no widgets: a form holds none.
void TForm1::makeTimers() {
    // Left stopped: SpeedButton1Click starts it, and from then on it looks for the result file
    // every two seconds.
    TimerAnalyse = new QTimer(this);
    TimerAnalyse->setObjectName("TimerAnalyse");
    TimerAnalyse->setInterval(2000);

    // Runs from the start, whether or not the panel is shown. One colour change a second makes a
    // full blink last two seconds.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    Timer1->start();
}

void TForm1::connectHandlers() {
    // Binds the sender, which the handlers take as a parameter, and runs the handler inside
    // Guarded, because Qt does not support exceptions that leave a slot.
    auto on = [this](QObject* sender, auto handler) {
        return [this, sender, handler] { Guarded([this, sender, handler] { (this->*handler)(sender); }); };
    };
    const Ui::TForm1& c = *ui_;
    connect(c.Button1, &QPushButton::clicked, this, on(c.Button1, &TForm1::Button1Click));
    connect(c.SpeedButton5, &QToolButton::clicked, this, on(c.SpeedButton5, &TForm1::SpeedButton5Click));
    connect(c.SpeedButton6, &QToolButton::clicked, this, on(c.SpeedButton6, &TForm1::SpeedButton6Click));
    connect(c.SpeedButton1, &QToolButton::clicked, this, on(c.SpeedButton1, &TForm1::SpeedButton1Click));
    connect(c.SpeedButton2, &QToolButton::clicked, this, on(c.SpeedButton2, &TForm1::SpeedButton2Click));
    connect(c.SpeedButton3, &QToolButton::clicked, this, on(c.SpeedButton3, &TForm1::SpeedButton3Click));
    connect(c.SpeedButton4, &QToolButton::clicked, this, on(c.SpeedButton4, &TForm1::SpeedButton4Click));
    connect(c.BtnRedem, &QToolButton::clicked, this, on(c.BtnRedem, &TForm1::BtnRedemClick));
    connect(c.ButtonInfo, &QPushButton::clicked, this, on(c.ButtonInfo, &TForm1::ButtonInfoClick));
    connect(c.Panel3, &ClickPanel::clicked, this, on(c.Panel3, &TForm1::Label16Click));
    connect(c.Label16, &ClickLabel::clicked, this, on(c.Label16, &TForm1::Label16Click));
    connect(TimerAnalyse, &QTimer::timeout, this, on(TimerAnalyse, &TForm1::TimerAnalyseTimer));
    connect(Timer1, &QTimer::timeout, this, on(Timer1, &TForm1::Timer1Timer));
}

// ---- Events -------------------------------------------------------------

CreationFindings TForm1::FormCreate(QWidget* mainWindow) {
    // Filled step by step and returned even after an error, so earlier findings are kept: if
    // SuppressionDesinstallation throws, build is set while notice stays false.
    CreationFindings found;
    Guarded([&found, mainWindow] {
        auto& state = Installer();
        state.PreInstallationFaite = false;
        state.PremiereActivation = true;

        site::BuildValues build;
        site::LectureRessources(build);
        // Assigned only after the read has succeeded; otherwise build stays empty and the
        // constructor leaves the four edits alone.
        found.build = build;

        SuppressionLLTxt();
        package::ReadSystemFolders(package::StartupFolders(), package::FolderVariant::Startup);
        state.VersionInstallateur = kInstallerVersion;

        // No to the newer-version question: the quit confirmation decides,
        // as it would for the window's own close.
        if (DetectionInstallation(state.VersionInstallateur)) {
            // Starts as a no, so an error in the question leaves the main window open. The inner
            // guards keep such an error from stopping the checks, and the steps below run after a
            // yes as well.
            bool canClose = false;
            Guarded([&canClose] { canClose = QuitConfirmed(); });
            if (canClose) Guarded([mainWindow] { closeMainWindow(mainWindow); });
        }

        SuppressionDesinstallation();
        if (TvmPresent()) found.tvmDetecte = true;
        found.notice = true;
    });
    return found;
}

void TForm1::FormActivate(QObject*) {
    // An earlier permission to close does not survive an activation handled here. The prefill is
    // repeated at such activations until it has succeeded once.
    Installer().FermetureAutorisee = false;
    if (Installer().PremiereActivation) PrefillRegistre();
}

void TForm1::PrefillRegistre() {
    site::SiteIdentity identity = SiteForm();
    try {
        site::PrefillFromRegistry(identity);
    } catch (const std::exception& e) {
        // What was read before the failing value stays in the form; the
        // prefill is tried again at a later activation.
        SetSiteForm(identity);
        // Raised before the box opens, so that event() can tell the deactivation caused by the box
        // from an ordinary one.
        inPrefillError_ = true;
        platform::ShowException(e.what());
        inPrefillError_ = false;
        return;
    }
    SetSiteForm(identity);
    Installer().PremiereActivation = false;
}

void TForm1::FormCloseQuery(QObject*, bool& CanClose) { CanClose = QuitConfirmed(); }

// Static, so that FormCreate can ask before there is a window. Anything but a yes counts as a no.
bool TForm1::QuitConfirmed() {
    if (Installer().FermetureAutorisee) return true;
    return MessageDlg(kMsgQuitter, MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
}

void TForm1::FormClose(QObject*) {
    // Qt would hide the window only after closeEvent has returned; hiding it here puts that before
    // the main window's close.
    hide();
    closeMainWindow(mainWindow_);
}

bool TForm1::event(QEvent* e) {
    // A second flag is needed because the activation that follows the box can arrive when
    // inPrefillError_ is already false again.
    if (e->type() == QEvent::WindowDeactivate && inPrefillError_) deactivatedByPrefillError_ = true;
    if (e->type() == QEvent::WindowActivate) {
        // The first activation never counts as a return from another program, wherever the focus
        // was before, so FormActivate gets its first run.
        const bool fromOtherProgram = activatedOnce_ && focusFromOtherProgram_;
        activatedOnce_ = true;
        focusFromOtherProgram_ = false;
        if (fromOtherProgram) {
            // The user comes back from another program: nothing of the window changes.
        } else if (deactivatedByPrefillError_) {
            deactivatedByPrefillError_ = false;
            // Only the first half of FormActivate: the permission to close is withdrawn, but the
            // prefill is not tried again.
            Installer().FermetureAutorisee = false;
        } else {
            Guarded([this] { FormActivate(this); });
        }
    }
    return QWidget::event(e);
}

// An application filter runs before the window's own event(). This window's activation must
// therefore leave focusFromOtherProgram_ untouched here, hence the test against this; event()
// reads the flag next and clears it.
bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    const bool activation = e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate;
    if (activation && watched->isWidgetType()) {
        const auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow()) {
            // A window that is being hidden hands the focus on within the
            // program even if, for a moment, no window has it; a window that
            // stays shown and leaves no window of the program active lost it
            // to another program.
            if (e->type() == QEvent::WindowActivate && w != this) focusFromOtherProgram_ = false;
            // Switching to another program leaves this window shown and activeWindow() null, so
            // the flag is set. Opening a modal window of the program makes that one active, so the
            // flag stays false.
            if (e->type() == QEvent::WindowDeactivate && !w->isHidden() && !QApplication::activeWindow())
                focusFromOtherProgram_ = true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TForm1::closeEvent(QCloseEvent* e) {
    // Takes the answer only after FormCloseQuery has returned, so an error in the question keeps
    // the window open. After ignore(), close() returns false, which askToClose in
    // SpeedButton2Click passes on.
    bool canClose = false;
    Guarded([&] {
        bool answer = true;
        FormCloseQuery(this, answer);
        canClose = answer;
    });
    if (!canClose) {
        e->ignore();
        return;
    }
    e->accept();
    // The close is accepted already, so an error in FormClose does not keep the window open.
    Guarded([this] { FormClose(this); });
}

// ---- Site form and mode choice ---------------------------------------------

site::SiteIdentity TForm1::SiteForm() const {
    // cp turns the edits' text into the Windows-1252 strings used outside the controls, and qs
    // turns it back. A new field needs a line here and in SetSiteForm, or the prefill's value for
    // it never reaches the form.
    site::SiteIdentity id;
    id.Nom = cp(ui_->ENom->text());
    id.Adresse = cp(ui_->EAdresse->text());
    id.Ville = cp(ui_->EVille->text());
    id.Code = cp(ui_->ECode->text());
    id.RNE = cp(ui_->ERNE->text());
    id.Phone = cp(ui_->Ephone->text());
    id.Fax = cp(ui_->Efax->text());
    id.EMail = cp(ui_->EEmail->text());
    return id;
}

void TForm1::SetSiteForm(const site::SiteIdentity& id) {
    ui_->ENom->setText(qs(id.Nom));
    ui_->EAdresse->setText(qs(id.Adresse));
    ui_->EVille->setText(qs(id.Ville));
    ui_->ECode->setText(qs(id.Code));
    ui_->ERNE->setText(qs(id.RNE));
    ui_->Ephone->setText(qs(id.Phone));
    ui_->Efax->setText(qs(id.Fax));
    ui_->EEmail->setText(qs(id.EMail));
}

void TForm1::Button1Click(QObject*) {
    // Any other result leaves the window in the site form's phase.
    if (site::SaveSiteForm(SiteForm()) != site::SaveResult::Saved) return;
    enterModeChoice();
}

// The form calls this handler `c`.
void TForm1::SpeedButton5Click(QObject*) {
    // FDB may run as a modal window inside this call, so the mode changes only after it has
    // closed.
    enterReadyToAnalyse();
    Installer().ModeMonoPoste = false;
}

void TForm1::SpeedButton6Click(QObject* Sender) {
    Installer().ModeMonoPoste = true;
    // Must come before SpeedButton2Click, which reads the computer and the server out of the
    // controls filled here.
    enterSingleWorkstation();
    SpeedButton2Click(Sender);
}

// Passes through closeEvent, so the quit question is asked unless the close was already allowed.
void TForm1::SpeedButton4Click(QObject*) { close(); }

void TForm1::Timer1Timer(QObject*) {
    // The panel's colour is the only state of the blink: lime turns green, and any other colour
    // turns lime.
    const bool lime = ui_->Panel3->palette().color(QPalette::Window) == kLime;
    setBackground(ui_->Panel3, lime ? kGreen : kLime);
}

// ---- Network analysis and computer choice ----------------------------------

namespace {

const std::vector<std::string> kMemo1Choix = {
    "1) Choisissez l'ordinateur serveur.",
    "2) Dans la liste des ordinateurs, choisissez les ordinateurs devant fonctionner",
    "   avec Tavelmo.",
    "3) Appuyez sur le bouton pr\xE9-installation.",
};

const std::vector<std::string> kMemo1MotDePasse = {
    "Vous devez saisir le mot de passe qui vous permet sous Windows d'avoir acc\xE8s au r\xE9seau pour que Tavelmo "
    "puisse s'installer.",
    "Pour cela, appuyez sur le bouton Mot de passe.",
};

// A pause inside a handler: the window repaints and the timers tick, but
// clicks and keys wait, so that no handler starts in the middle of this one.
void pauseResponsive(std::chrono::milliseconds pause) {
    // The timer is tied to the local loop and ends it. Clicks and keys held back meanwhile are
    // delivered once control is back in an ordinary event loop.
    QEventLoop loop;
    QTimer::singleShot(pause, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

// Read anew at each call, so the ticks and the server at that moment count.
network::ComputerSelection TForm1::selection() const { return readComputerList(*ui_->CheckListBox1, *ui_->ComboBox1); }

void TForm1::SpeedButton1Click(QObject*) {
    ui_->Panel3->hide();
    // The timer takes the mere existence of this file as the end of the analysis. A file left from
    // an earlier one would end the wait at the first tick.
    network::deleteIfExists(network::kListeDat);
    ui_->LabelA->show();
    const std::string product = network::productName();
    network::deleteIfExists(network::kListoDat);
    // The enumeration does not replace the analysis: WindowsMe enters the computer choice at once,
    // and the steps below still run, so ListeExist can fill the lists later.
    if (network::needsEnumeration(product)) WindowsMe();
    network::startNetView();
    TimerAnalyse->start();
    // Comes after WindowsMe, whose enterComputerChoice enables this button. It then stays disabled
    // until ListeExist.
    ui_->SpeedButton4->setEnabled(false);
}

void TForm1::TimerAnalyseTimer(QObject*) {
    if (!win::FileExists(network::kListeDat)) return;
    // Stopped before ListeExist, whose pauses and message box run nested loops in which timers
    // tick: a further tick would enter ListeExist a second time.
    TimerAnalyse->stop();
    ListeExist();
}

void TForm1::ListeExist() {
    // Done before the search because both outcomes need it: enterPasswordNeeded does not enable
    // this button.
    ui_->SpeedButton4->setEnabled(true);
    ui_->LabelA->hide();
    // Starts with what the controls show and is changed by the search. It is written back only
    // when a list was found, so a failed search leaves the controls' entries in place.
    network::ComputerSelection lists = selection();
    network::ProbeRetry retry;
    retry.wait = pauseResponsive;
    if (network::chooseComputerList(lists, retry) == network::ListOutcome::NotFound) {
        MessageDlg(network::kMsgListeNonTrouvee, MsgKind::Warning, MsgButtons::Ok);
        enterPasswordNeeded();
        return;
    }
    showComputerList(*ui_->CheckListBox1, *ui_->ComboBox1, lists);
    enterComputerChoice();
}

void TForm1::WindowsMe() {
    ui_->ComboBox1->clear();
    ui_->CheckListBox1->clear();
    network::enumerateNetwork();
    enterComputerChoice();
}

// ---- Pre-installation and network installation ------------------------------

void TForm1::SpeedButton2Click(QObject*) {
    // The input is gathered before the run starts, since the callbacks below change controls, and
    // one of them closes the window.
    deploy::PreinstallInput input;
    input.monoPoste = Installer().ModeMonoPoste;
    input.selection = selection();
    input.identity = SiteForm();
    input.version = Installer().VersionInstallateur;
    input.computerName = package::StartupFolders().ComputerName;
    input.windowsDir = package::StartupFolders().WindowsDir;

    deploy::PreinstallWindow window;
    // Gives false when the user declines to quit, whereas closeWithoutAsking skips the question.
    window.askToClose = [this] { return close(); };
    window.closeWithoutAsking = [this] { closeWithoutAsking(); };
    // Kept in the shared state because SpeedButton3Click, a later and separate click, hands it to
    // the network installation.
    window.packageFound = [] { Installer().PreInstallationFaite = true; };
    window.endProgramAfterRun = [] { InstallerApp::endAfterCurrentHandler(); };
    window.clearInstructions = [this] { ui_->Memo1->clear(); };
    window.offerNetworkInstallation = [this] { enterReadyForNetworkInstallation(); };
    deploy::PreInstallation(input, window);
}

void TForm1::SpeedButton3Click(QObject*) {
    deploy::NetworkInstallInput input;
    input.monoPoste = Installer().ModeMonoPoste;
    input.preInstallationFaite = Installer().PreInstallationFaite;
    input.selection = selection();
    input.computerName = package::StartupFolders().ComputerName;
    deploy::InstallationReseau(input, [this] { closeWithoutAsking(); });
}

void TForm1::CopyNetStd(const std::string& source, const std::string& destination) {
    // Passes on every name in the list, ticked or not.
    deploy::CopyNetStd(selection().names, source, destination, package::StartupFolders().ComputerName);
}

bool TForm1::FileCopyStd(const std::string& source, const std::string& destination) {
    return deploy::FileCopyStd(source, destination, package::StartupFolders().ComputerName);
}

std::string TForm1::ConversionChemin(const std::string& path) { return deploy::ConversionChemin(path); }

// The installer closes its own window: set just before the close, after the
// last box, since every activation clears the flag.
void TForm1::closeWithoutAsking() {
    Installer().FermetureAutorisee = true;
    close();
}

// ---- Entering the phases ------------------------------------------------------
// Phase 1 is the information window, phase 2 the form as it is made; the
// analysis (phase 5) is entered by its own handler, SpeedButton1Click, whose
// changes to the controls come between its steps.

void TForm1::enterModeChoice() {
    ui_->Panel3->show();
    ui_->Panel2->hide();
    ui_->SpeedButton5->show();
    ui_->SpeedButton6->show();
}

void TForm1::enterReadyToAnalyse() {
    ui_->Panel3->hide();
    ui_->Memo2->hide();
    setLines(ui_->Memo1,
             {"1) Allumez tous vous ordinateurs qui sont en r\xE9seau.", "2) Appuyez sur le bouton Analyse"});
    // exec() returns only when FDB is closed, so the analysis button appears after that. Without
    // an FDB the phase is entered directly.
    if (auxwin::FDB) auxwin::FDB->exec();
    ui_->SpeedButton1->show();
    ui_->SpeedButton5->hide();
    ui_->SpeedButton6->hide();
}

// After the list was found, or straight from the network enumeration.
void TForm1::enterComputerChoice() {
    ui_->SpeedButton4->setEnabled(true);
    ui_->Label3->show();
    ui_->Label4->show();
    ui_->CheckListBox1->show();
    ui_->ComboBox1->show();
    ui_->ButtonInfo->show();
    setLines(ui_->Memo1, kMemo1Choix);
    // Both calls are needed: enterReadyForNetworkInstallation disables this button and
    // enterPasswordNeeded hides it.
    ui_->SpeedButton2->setEnabled(true);
    ui_->SpeedButton2->show();
    ui_->SpeedButton1->setEnabled(false);
}

void TForm1::enterPasswordNeeded() {
    // SpeedButton1 is left as it is: if no enumeration has disabled it, the analysis can be
    // started again from this phase.
    ui_->BtnRedem->show();
    ui_->SpeedButton2->hide();
    setLines(ui_->Memo1, kMemo1MotDePasse);
}

void TForm1::enterReadyForNetworkInstallation() {
    // The literal is split after \xE9 because a hexadecimal escape takes in all hex digits that
    // follow: with the e directly behind it, both would be read as one number too large for a
    // char.
    setLines(ui_->Memo1, {"Une fois que la pr\xE9-installation est termin\xE9"
                          "e, appuyez sur le bouton Installation en "
                          "r\xE9seau."});
    ui_->SpeedButton3->show();
    ui_->SpeedButton3->setEnabled(true);
    ui_->SpeedButton2->setEnabled(false);
}

void TForm1::enterSingleWorkstation() {
    ui_->Panel3->hide();
    ui_->Memo2->hide();
    ui_->SpeedButton2->hide();
    ui_->SpeedButton5->hide();
    ui_->SpeedButton6->hide();
    // Both controls get the same single entry, so selection() gives the name MonoPoste, ticked,
    // with server index 0.
    ui_->CheckListBox1->clear();
    addComputer(*ui_->CheckListBox1, QStringLiteral("MonoPoste"), true);
    if (auxwin::FDB) auxwin::FDB->exec();
    ui_->ComboBox1->clear();
    ui_->ComboBox1->addItem(QStringLiteral("MonoPoste"));
    ui_->ComboBox1->setCurrentIndex(0);
}

// ---- Auxiliary windows and tools ---------------------------------------------

void TForm1::ButtonInfoClick(QObject*) {
    if (auxwin::FinfoServer) auxwin::FinfoServer->exec();
}

void TForm1::Label16Click(QObject*) { auxwin::CopiePrepCSurDisquette(); }

void TForm1::BtnRedemClick(QObject*) {
    ui_->BtnRedem->hide();
    setLines(ui_->Memo1, {"Appuyez sur le bouton Analyse."});
    ui_->SpeedButton2->show();
    // Called last, so that an error in it finds the controls already set for a new analysis.
    auxwin::DeconnexionSession();
}

}  // namespace tvm::shell
