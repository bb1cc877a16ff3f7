#include "shell/installer_window.h"

#include <chrono>
#include <exception>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include "auxwin/driver_window.h"
#include "auxwin/server_window.h"
#include "ui/logo.h"
#include "auxwin/button_actions.h"
#include "deploy/network_install.h"
#include "deploy/preinstall.h"
#include "deploy/share_copy.h"
#include "ui/cp1252.h"
#include "ui/fonts_colours.h"
#include "ui/error_guard.h"
#include "ui/widgets.h"
#include "network/analysis.h"
#include "network/computer_list.h"
#include "network/enumeration.h"
#include "network/list_files.h"
#include "package/system_folders.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shell/application.h"
#include "shell/installer_state.h"
#include "shell/startup_checks.h"
#include "site/build_values.h"
#include "site/site_form.h"
#include "site/site_identity.h"
#include "site/site_record.h"

namespace tvm::shell {

using namespace tvm::ui;
using platform::MessageDlg;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;

TForm1* Form1 = nullptr;

namespace {

const std::vector<std::string> kMemo1Creation = {
    "Si cet ordinateur fonctionnne en r\xE9seau alors appuyez sur le bouton Installation en r\xE9seau ",
    "sinon appuyez sur le bouton Installation mono-poste.  ",
    "",
    "ATTENTION: Pour la premi\xE8re installation de Tavelmo en fonctionnement r\xE9seau, vous ",
    "devez au pr\xE9"
    "alable ex\xE9"
    "cuter le programme PrepC.exe sur tous vos ordinateurs.",
};

// A label at its place, sized to its caption.
TLabel* makeLabel(QWidget* parent, const char* name, const char* text, int left, int top) {
    auto* label = new TLabel(qs(text), parent);
    label->setObjectName(name);
    label->move(left, top);
    return label;
}

// A label of a size of its own: a picture, a wrapped text.
QLabel* makeFixedLabel(QWidget* parent, const char* name, const char* text, int left, int top, int width, int height) {
    auto* label = new QLabel(qs(text), parent);
    label->setObjectName(name);
    place(label, left, top, width, height);
    return label;
}

TEdit* makeEdit(QWidget* parent, const char* name, int left, int top, int width, int maxTyped = 0) {
    auto* edit = new TEdit(parent);
    edit->setObjectName(name);
    place(edit, left, top, width, 21);
    edit->setMaxTyped(maxTyped);
    return edit;
}

QToolButton* makeSpeedButton(QWidget* parent, const char* name, const char* text, int left, int top, int width,
                             int height) {
    auto* button = new TSpeedButton(parent);
    button->setObjectName(name);
    button->setText(qs(text));
    setBackground(button, kBtnFace);
    place(button, left, top, width, height);
    return button;
}

// The information window closes with the installer window: its close ends the program.
void closeMainWindow(QWidget* mainWindow) {
    try {
        if (mainWindow) mainWindow->close();
    } catch (...) {
        // The program ends all the same.
    }
}

}  // namespace

TForm1::TForm1(QWidget* mainWindow, const CreationFindings& found, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      mainWindow_(mainWindow) {
    setObjectName("Form1");
    setWindowTitle(qs("Programme d'installation de Tavelmo"));
    setFont(uiFont(8));
    setFixedSize(614, 281);
    setBackground(this, Qt::black);
    buildControls();
    connectHandlers();
    centerOnScreen(this);
    QCoreApplication::instance()->installEventFilter(this);

    if (found.build) {
        ERNE->setText(qs(trimControl(found.build->RNE)));
        ENom->setText(qs(trimControl(found.build->Ecole)));
        EVille->setText(qs(trimControl(found.build->Ville)));
        ECode->setText(qs(trimControl(found.build->Code)));
    }
    if (found.tvmDetecte) Label4->setText(qs(kTvmDetecte));
    if (found.notice) {
        std::vector<std::string> notice;
        for (const char* const* line = NoticeLegale(); *line; ++line) notice.emplace_back(*line);
        setLines(Memo2, notice);
    }
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::buildControls() {
    const QPixmap logo = QPixmap::fromImage(TavelmoLogo());

    Image1 = makeFixedLabel(this, "Image1", "", 8, 8, 57, 49);
    Image1->setPixmap(logo);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label1 = makeLabel(this, "Label1", "Installation de Tavelmo\xAE", 64, 8);
    Label1->setFont(uiFont(14, true));
    setTextColor(Label1, kYellow);

    // Its box is the form's, not its 5-pixel font's: kept as it is.
    Label15 = makeFixedLabel(this, "Label15", "Logiciel d'administration r\xE9seau", 64, 26, 146, 13);
    Label15->setFont(uiFontPixels(5));
    setTextColor(Label15, Qt::white);

    Label2 = makeLabel(this, "Label2", "Pour installer Tavelmo:", 8, 64);
    Label2->setFont(uiFont(10, true));
    setTextColor(Label2, Qt::white);

    // Disabled: neither editable nor selectable, but meant to be read.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    place(Memo1, 8, 80, 441, 73);
    setBackground(Memo1, kInfoBk);
    setTextColor(Memo1, Qt::black);
    Memo1->setEnabled(false);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(1);
    // Its lines were cut to the window's width: wrapping would push the last one out of sight.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    setLines(Memo1, kMemo1Creation);

    LabelA = makeLabel(this, "LabelA", "Analyse en cours, Veuillez patienter ...", 8, 152);
    LabelA->setFont(uiFont(8, true));
    setTextColor(LabelA, kRed);
    LabelA->hide();

    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName("Memo2");
    place(Memo2, 8, 152, 441, 121);
    Memo2->setReadOnly(true);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->document()->setDocumentMargin(1);
    Memo2->setFrameShape(QFrame::NoFrame);
    setBackground(Memo2, Qt::black);
    setTextColor(Memo2, kRed);

    Label4 = makeLabel(this, "Label4", "Nom du serveur:", 16, 168);
    setTextColor(Label4, Qt::white);
    Label4->hide();

    Label3 = makeLabel(this, "Label3", "Liste des ordinateurs \xE0  utiliser:  ", 168, 168);
    setTextColor(Label3, Qt::white);
    Label3->hide();

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(false);
    place(ComboBox1, 16, 184, 121, 21);
    // The window's black would otherwise reach the list and its text alike.
    setBackground(ComboBox1, Qt::white);
    setTextColor(ComboBox1, Qt::black);
    ComboBox1->hide();

    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName("CheckListBox1");
    place(CheckListBox1, 168, 184, 257, 89);
    setBackground(CheckListBox1, Qt::white);
    setTextColor(CheckListBox1, Qt::black);
    // Two columns: items run down the first column, then the second.
    CheckListBox1->setFlow(QListView::TopToBottom);
    CheckListBox1->setWrapping(true);
    CheckListBox1->setResizeMode(QListView::Adjust);
    CheckListBox1->setGridSize(QSize((257 - 4) / 2, 16));
    CheckListBox1->hide();

    ButtonInfo = new QPushButton(qs("Information"), this);
    ButtonInfo->setObjectName("ButtonInfo");
    place(ButtonInfo, 16, 208, 121, 17);
    setBackground(ButtonInfo, kBtnFace);
    setTextColor(ButtonInfo, Qt::black);
    ButtonInfo->hide();

    buildSiteForm();
    buildRightPanel();

    TimerAnalyse = new QTimer(this);
    TimerAnalyse->setObjectName("TimerAnalyse");
    TimerAnalyse->setInterval(2000);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    Timer1->start();
}

void TForm1::buildSiteForm() {
    Panel2 = new QFrame(this);
    Panel2->setObjectName("Panel2");
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    place(Panel2, 0, 64, 457, 225);
    setBackground(Panel2, kBtnFace);
    setTextColor(Panel2, Qt::black);

    Label5 = makeFixedLabel(Panel2, "Label5",
                            "Formulaire \xE0 compl\xE8ter obligatoirement avant de proc\xE8"
                            "der \xE0 l'installation",
                            0, 8, 459, 33);
    Label5->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label5->setWordWrap(true);
    Label5->setFont(uiFont(10, true));
    setTextColor(Label5, Qt::white);

    Label6 = makeLabel(Panel2, "Label6", "Nom de l'\xE9tablissement:", 16, 48);
    ENom = makeEdit(Panel2, "ENom", 16, 64, 193);
    Label8 = makeLabel(Panel2, "Label8", "Adresse:", 224, 48);
    EAdresse = makeEdit(Panel2, "EAdresse", 224, 64, 217);
    Label7 = makeLabel(Panel2, "Label7", "Ville:", 16, 88);
    EVille = makeEdit(Panel2, "EVille", 16, 104, 193);
    Label10 = makeLabel(Panel2, "Label10", "Code Postal", 224, 88);
    ECode = makeEdit(Panel2, "ECode", 224, 104, 73, 5);
    Label9 = makeLabel(Panel2, "Label9", "N\xB0 RNE:", 312, 88);
    ERNE = makeEdit(Panel2, "ERNE", 312, 104, 129, 9);
    Label12 = makeLabel(Panel2, "Label12", "Telephone:", 16, 128);
    Ephone = makeEdit(Panel2, "Ephone", 16, 144, 81, 10);
    Label13 = makeLabel(Panel2, "Label13", "Fax:", 112, 128);
    Efax = makeEdit(Panel2, "Efax", 112, 144, 81, 10);
    Label14 = makeLabel(Panel2, "Label14", "e-mail:", 208, 128);
    EEmail = makeEdit(Panel2, "EEmail", 208, 144, 233);

    Button1 = new QPushButton(qs("Enregistrer"), Panel2);
    Button1->setObjectName("Button1");
    place(Button1, 180, 176, 97, 33);

    QWidget* order[] = {ENom, EAdresse, EVille, ECode, ERNE, Ephone, Efax, EEmail, Button1};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    ENom->setFocus();
}

void TForm1::buildRightPanel() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    // Raised inside a lowered border, two pixels each.
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    place(Panel1, 456, 0, 158, 281);
    setBackground(Panel1, Qt::black);
    auto* inner = new QFrame(Panel1);
    inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
    inner->setLineWidth(2);
    place(inner, 2, 2, 154, 277);

    Image2 = makeFixedLabel(Panel1, "Image2", "", 4, 4, 150, 273);
    Image2->setPixmap(QPixmap::fromImage(TavelmoLogo()));
    Image2->setScaledContents(true);

    SpeedButton1 = makeSpeedButton(Panel1, "SpeedButton1", "Analyse", 16, 24, 129, 33);
    SpeedButton1->hide();
    SpeedButton5 = makeSpeedButton(Panel1, "SpeedButton5", "Installation en r\xE9seau", 16, 24, 129, 33);
    SpeedButton5->hide();
    BtnRedem = makeSpeedButton(Panel1, "BtnRedem", "Mot de passe", 16, 72, 129, 33);
    BtnRedem->hide();
    SpeedButton2 = makeSpeedButton(Panel1, "SpeedButton2", "pr\xE9-Installation", 16, 72, 129, 33);
    SpeedButton2->hide();
    SpeedButton2->setEnabled(false);
    SpeedButton6 = makeSpeedButton(Panel1, "SpeedButton6", "Installation monoposte", 16, 72, 129, 33);
    SpeedButton6->hide();
    SpeedButton3 = makeSpeedButton(Panel1, "SpeedButton3", "Installation en r\xE9seau", 16, 128, 129, 33);
    SpeedButton3->hide();
    SpeedButton3->setEnabled(false);

    // Above SpeedButton3, which it overlaps.
    Panel3 = new ClickPanel(Panel1);
    Panel3->setObjectName("Panel3");
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Raised);
    place(Panel3, 16, 112, 129, 57);
    setBackground(Panel3, kGreen);
    Panel3->setCursor(Qt::PointingHandCursor);
    Panel3->hide();
    Label16 = new ClickLabel(qs("Appuyez ici, pour copier PrepC.exe sur disquette."), Panel3);
    Label16->setObjectName("Label16");
    place(Label16, 8, 8, 113, 49);
    Label16->setWordWrap(true);
    Label16->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label16->setFont(uiFont(8, true));
    setTextColor(Label16, Qt::white);

    SpeedButton4 = makeSpeedButton(Panel1, "SpeedButton4", "Annuler", 16, 216, 129, 49);
}

void TForm1::connectHandlers() {
    auto on = [this](QObject* sender, auto handler) {
        return [this, sender, handler] { Guarded([this, sender, handler] { (this->*handler)(sender); }); };
    };
    connect(Button1, &QPushButton::clicked, this, on(Button1, &TForm1::Button1Click));
    connect(SpeedButton5, &QToolButton::clicked, this, on(SpeedButton5, &TForm1::SpeedButton5Click));
    connect(SpeedButton6, &QToolButton::clicked, this, on(SpeedButton6, &TForm1::SpeedButton6Click));
    connect(SpeedButton1, &QToolButton::clicked, this, on(SpeedButton1, &TForm1::SpeedButton1Click));
    connect(SpeedButton2, &QToolButton::clicked, this, on(SpeedButton2, &TForm1::SpeedButton2Click));
    connect(SpeedButton3, &QToolButton::clicked, this, on(SpeedButton3, &TForm1::SpeedButton3Click));
    connect(SpeedButton4, &QToolButton::clicked, this, on(SpeedButton4, &TForm1::SpeedButton4Click));
    connect(BtnRedem, &QToolButton::clicked, this, on(BtnRedem, &TForm1::BtnRedemClick));
    connect(ButtonInfo, &QPushButton::clicked, this, on(ButtonInfo, &TForm1::ButtonInfoClick));
    connect(Panel3, &ClickPanel::clicked, this, on(Panel3, &TForm1::Label16Click));
    connect(Label16, &ClickLabel::clicked, this, on(Label16, &TForm1::Label16Click));
    connect(TimerAnalyse, &QTimer::timeout, this, on(TimerAnalyse, &TForm1::TimerAnalyseTimer));
    connect(Timer1, &QTimer::timeout, this, on(Timer1, &TForm1::Timer1Timer));
}

// ---- Events -------------------------------------------------------------

CreationFindings TForm1::FormCreate(QWidget* mainWindow) {
    CreationFindings found;
    Guarded([&found, mainWindow] {
        auto& state = Installer();
        state.PreInstallationFaite = false;
        state.PremiereActivation = true;

        site::BuildValues build;
        site::LectureRessources(build);
        found.build = build;

        SuppressionLLTxt();
        package::ReadSystemFolders(package::StartupFolders(), package::FolderVariant::Startup);
        state.VersionInstallateur = kVersionInstallateur;

        // No to the newer-version question: the quit confirmation decides,
        // as it would for the window's own close.
        if (DetectionInstallation(state.VersionInstallateur)) {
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
        inPrefillError_ = true;
        platform::ShowException(e.what());
        inPrefillError_ = false;
        return;
    }
    SetSiteForm(identity);
    Installer().PremiereActivation = false;
}

void TForm1::FormCloseQuery(QObject*, bool& CanClose) { CanClose = QuitConfirmed(); }

bool TForm1::QuitConfirmed() {
    if (Installer().FermetureAutorisee) return true;
    return MessageDlg(kMsgQuitter, MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
}

void TForm1::FormClose(QObject*) {
    hide();
    closeMainWindow(mainWindow_);
}

bool TForm1::event(QEvent* e) {
    if (e->type() == QEvent::WindowDeactivate && inPrefillError_) deactivatedByPrefillError_ = true;
    if (e->type() == QEvent::WindowActivate) {
        const bool fromOtherProgram = activatedOnce_ && focusFromOtherProgram_;
        activatedOnce_ = true;
        focusFromOtherProgram_ = false;
        if (fromOtherProgram) {
            // The user comes back from another program: nothing of the window changes.
        } else if (deactivatedByPrefillError_) {
            deactivatedByPrefillError_ = false;
            Installer().FermetureAutorisee = false;
        } else {
            Guarded([this] { FormActivate(this); });
        }
    }
    return QWidget::event(e);
}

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
            if (e->type() == QEvent::WindowDeactivate && !w->isHidden() && !QApplication::activeWindow())
                focusFromOtherProgram_ = true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TForm1::closeEvent(QCloseEvent* e) {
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
    Guarded([this] { FormClose(this); });
}

// ---- Site form and mode choice ---------------------------------------------

site::SiteIdentity TForm1::SiteForm() const {
    site::SiteIdentity id;
    id.Nom = cp(ENom->text());
    id.Adresse = cp(EAdresse->text());
    id.Ville = cp(EVille->text());
    id.Code = cp(ECode->text());
    id.RNE = cp(ERNE->text());
    id.Phone = cp(Ephone->text());
    id.Fax = cp(Efax->text());
    id.EMail = cp(EEmail->text());
    return id;
}

void TForm1::SetSiteForm(const site::SiteIdentity& id) {
    ENom->setText(qs(id.Nom));
    EAdresse->setText(qs(id.Adresse));
    EVille->setText(qs(id.Ville));
    ECode->setText(qs(id.Code));
    ERNE->setText(qs(id.RNE));
    Ephone->setText(qs(id.Phone));
    Efax->setText(qs(id.Fax));
    EEmail->setText(qs(id.EMail));
}

void TForm1::Button1Click(QObject*) {
    if (site::SaveSiteForm(SiteForm()) != site::SaveResult::Saved) return;
    Panel3->show();
    Panel2->hide();
    SpeedButton5->show();
    SpeedButton6->show();
}

// The form calls this handler `c`.
void TForm1::SpeedButton5Click(QObject*) {
    Panel3->hide();
    Memo2->hide();
    setLines(Memo1, {"1) Allumez tous vous ordinateurs qui sont en r\xE9seau.", "2) Appuyez sur le bouton Analyse"});
    if (auxwin::FDB) auxwin::FDB->exec();
    SpeedButton1->show();
    SpeedButton5->hide();
    SpeedButton6->hide();
    Installer().ModeMonoPoste = false;
}

void TForm1::SpeedButton6Click(QObject* Sender) {
    Panel3->hide();
    Memo2->hide();
    Installer().ModeMonoPoste = true;
    SpeedButton2->hide();
    SpeedButton5->hide();
    SpeedButton6->hide();
    CheckListBox1->clear();
    auto* item = new QListWidgetItem(QStringLiteral("MonoPoste"), CheckListBox1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    if (auxwin::FDB) auxwin::FDB->exec();
    ComboBox1->clear();
    ComboBox1->addItem(QStringLiteral("MonoPoste"));
    ComboBox1->setCurrentIndex(0);
    SpeedButton2Click(Sender);
}

void TForm1::SpeedButton4Click(QObject*) { close(); }

void TForm1::Timer1Timer(QObject*) {
    const bool lime = Panel3->palette().color(QPalette::Window) == kLime;
    setBackground(Panel3, lime ? kGreen : kLime);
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
    QEventLoop loop;
    QTimer::singleShot(pause, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

network::ComputerSelection TForm1::selection() const {
    network::ComputerSelection lists;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        lists.names.push_back(cp(CheckListBox1->item(i)->text()));
        lists.ticked.push_back(CheckListBox1->item(i)->checkState() == Qt::Checked);
    }
    lists.server = ComboBox1->currentIndex();
    return lists;
}

void TForm1::setSelection(const network::ComputerSelection& lists) {
    CheckListBox1->clear();
    ComboBox1->clear();
    for (size_t i = 0; i < lists.names.size(); ++i) {
        auto* item = new QListWidgetItem(qs(lists.names[i]), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(i < lists.ticked.size() && lists.ticked[i] ? Qt::Checked : Qt::Unchecked);
        ComboBox1->addItem(qs(lists.names[i]));
    }
    // A drop-down list selects its first item by itself; the choice is the server's only.
    ComboBox1->setCurrentIndex(lists.server);
}

void TForm1::SpeedButton1Click(QObject*) {
    Panel3->hide();
    network::deleteIfExists(network::kListeDat);
    LabelA->show();
    const std::string product = network::productName();
    network::deleteIfExists(network::kListoDat);
    if (network::needsEnumeration(product)) WindowsMe();
    network::startNetView();
    TimerAnalyse->start();
    SpeedButton4->setEnabled(false);
}

void TForm1::TimerAnalyseTimer(QObject*) {
    if (!win::FileExists(network::kListeDat)) return;
    TimerAnalyse->stop();
    ListeExist();
}

void TForm1::ListeExist() {
    SpeedButton4->setEnabled(true);
    LabelA->hide();
    network::ComputerSelection lists = selection();
    network::ProbeRetry retry;
    retry.wait = pauseResponsive;
    if (network::chooseComputerList(lists, retry) == network::ListOutcome::NotFound) {
        MessageDlg(network::kMsgListeNonTrouvee, MsgKind::Warning, MsgButtons::Ok);
        BtnRedem->show();
        SpeedButton2->hide();
        setLines(Memo1, kMemo1MotDePasse);
        return;
    }
    setSelection(lists);
    Label3->show();
    Label4->show();
    CheckListBox1->show();
    ComboBox1->show();
    ButtonInfo->show();
    setLines(Memo1, kMemo1Choix);
    SpeedButton2->setEnabled(true);
    SpeedButton2->show();
    SpeedButton1->setEnabled(false);
}

void TForm1::WindowsMe() {
    ComboBox1->clear();
    CheckListBox1->clear();
    network::enumerateNetwork();
    SpeedButton4->setEnabled(true);
    Label3->show();
    Label4->show();
    CheckListBox1->show();
    ComboBox1->show();
    ButtonInfo->show();
    setLines(Memo1, kMemo1Choix);
    SpeedButton2->setEnabled(true);
    SpeedButton1->setEnabled(false);
    SpeedButton2->show();
}

// ---- Pre-installation and network installation ------------------------------

void TForm1::SpeedButton2Click(QObject*) {
    deploy::PreinstallInput input;
    input.monoPoste = Installer().ModeMonoPoste;
    input.selection = selection();
    input.identity = SiteForm();
    input.version = Installer().VersionInstallateur;
    input.computerName = package::StartupFolders().ComputerName;
    input.windowsDir = package::StartupFolders().WindowsDir;

    deploy::PreinstallWindow window;
    window.askToClose = [this] { return close(); };
    window.closeWithoutAsking = [this] { closeWithoutAsking(); };
    window.packageFound = [] { Installer().PreInstallationFaite = true; };
    window.endProgramAfterRun = [] { InstallerApp::endAfterCurrentHandler(); };
    window.clearInstructions = [this] { Memo1->clear(); };
    window.offerNetworkInstallation = [this] {
        setLines(Memo1, {"Une fois que la pr\xE9-installation est termin\xE9"
                         "e, appuyez sur le bouton Installation en "
                         "r\xE9seau."});
        SpeedButton3->show();
        SpeedButton3->setEnabled(true);
        SpeedButton2->setEnabled(false);
    };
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

// ---- Auxiliary windows and tools ---------------------------------------------

void TForm1::ButtonInfoClick(QObject*) {
    if (auxwin::FinfoServer) auxwin::FinfoServer->exec();
}

void TForm1::Label16Click(QObject*) { auxwin::CopiePrepCSurDisquette(); }

void TForm1::BtnRedemClick(QObject*) {
    BtnRedem->hide();
    setLines(Memo1, {"Appuyez sur le bouton Analyse."});
    SpeedButton2->show();
    auxwin::DeconnexionSession();
}

}  // namespace tvm::shell
