#include "auxwin/information_window.h"

#include <utility>

#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include "ui/font_preload.h"
#include "ui/cp1252.h"
#include "ui/fonts_colours.h"
#include "ui/error_guard.h"
#include "ui/widgets.h"
#include "platform/programs.h"

namespace tvm::auxwin {

using namespace tvm::ui;

TForm2* Form2 = nullptr;

namespace {

const std::vector<std::string> kLignesAn2000 = {
    "Tavelmo pour actualiser les informations au sein du r\xE9seau se base sur la date de l'ordinateur",
    "serveur",
    "donc il faut veiller \xE0 ce que tous les ordinateurs constituants le r\xE9seau disposent du m\xEAme syst\xE8me",
    "d'horloge.",
    "C'est \xE0 dire qu'ils soient tous compatibles pour le passage \xE0 l'an 2000 ou qu'ils ne le soient pas sinon",
    "Tavelmo provoquera involontairement la perte de donn\xE9"
    "es au sein du r\xE9seau.",
    "",
    "Donc dans ce cas de figure vous devez diviser le r\xE9seau en 2 groupes d'un cot\xE9 les ordinateurs",
    "compatibles an 2000 et de l'autre ceux qui ne le sont pas.",
    " ",
};

const std::vector<std::string> kLignesPartage = {
    "Pour installer Tavelmo, vous devez r\xE9"
    "aliser les op\xE9rations suivantes:",
    "1) Allumer tous vos ordinateurs qui constituent le r\xE9seau.",
    "2) D\xE9signer l'unit\xE9 C en tant qu'unit\xE9 patag\xE9"
    "e en acc\xE8s complet sans mot de passe.",
    "Le nom de partage doit \xEAtre C",
    "Cette op\xE9ration est \xE0 ex\xE9"
    "cuter sur tous vos ordinateurs.",
    "",
    "IMPORTANT: l'op\xE9ration 2) peut \xEAtre effectu\xE9"
    "e de mani\xE8re automatique. Pour cela vous devez ",
    "ex\xE9"
    "cuter le programme PrepC.exe sur chacun des ordinateurs. (disponible plus loin)",
    "",
    "2-1) Appuyer sur l'ic\xF4ne Poste de travail dans le Bureau de Windows.",
    "2-2) Appuyer sur le bouton droit de la souris sur (C:)",
    "2-3) Appuyer sur Partager.",
    "2-4) Appuyer sur Partag\xE9 en tant que.",
    "2-5) Appuyez sur Acc\xE8s complet.",
    "2-6) Appuyer sur le bouton OK.",
    "",
    "Si l'op\xE9ration s'est bien d\xE9roul\xE9"
    "e un bras bleu doit appara\xEEtre \xE0 cot\xE9 de (C:) dans l'explorateur ",
    "Windows.",
    "",
    "Note: si le mot Partager ne figure pas dans le menu, vous devez effectuer l'op\xE9ration suivante au ",
    "pr\xE9"
    "alable. ",
    "3-2-1) Appuyer sur l'ic\xF4ne Poste de travail dans le Bureau de Windows.",
    "3-2-2) Appuyer sur l'ic\xF4ne R\xE9seau.",
    "3-2-3) Appuyer sur l'onglet Configuration.",
    "2-2-4) Appuyer sur le bouton Partage de fichiers et d'imprimantes.",
    "2-2-5) Cocher les 2 cases.",
    "2-2-6) Appuyer sur le bouton OK.",
    "2-2-7) Appuyer sur le bouton OK.",
    "2-2-8) Maintenant reprener l'op\xE9ration 2.",
    "",
    "",
    "Poursuivre l'op\xE9ration d'installation en appuyant le bouton Continuer.",
};

QPlainTextEdit* makeMemo(QWidget* parent, const char* name, const std::vector<std::string>& text, int left, int top,
                         int width, int height) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Placed before it is filled: the text is laid out once, at its width.
    place(memo, left, top, width, height);
    setLines(memo, text);
    // Each line keeps its shaped glyphs once laid out: the first paint then
    // draws them instead of shaping every visible line a second time.
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) b.layout()->setCacheEnabled(true);
    return memo;
}

QLabel* makeTitle(QWidget* parent, const char* name, const char* text, int left, int top) {
    auto* label = new QLabel(qs(text), parent);
    label->setObjectName(name);
    label->setFont(uiFont(8, true));
    setTextColor(label, kRed);
    // The size adjustSize() would give (the label's size hint) for a plain
    // one-line label without frame, margin or indent, measured once: the
    // size hint measures the text three times (its size and minimum size).
    const QRect bounds =
        QFontMetrics(label->font()).boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::TextExpandTabs, label->text());
    label->setGeometry(left, top, bounds.width(), bounds.height());
    return label;
}

}  // namespace

TForm2::TForm2(QWidget* parent, Controls controls)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("Form2");
    setWindowTitle(qs("Tavelmo informations"));
    setFont(uiFont(8));
    setFixedSize(550, 453);
    centerOnScreen(this);
    if (controls == Controls::Now) ensureControls();
}

void TForm2::ensureControls() {
    if (Panel1) return;
    // The first texts measured: the font configuration must be there.
    waitForFontConfig();

    Panel1 = new QLabel(qs("IMPORTANT \xE0 faire absolument pour une utilisation en r\xE9seau."), this);
    Panel1->setObjectName("Panel1");
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setFont(uiFont(8, true));
    setBackground(Panel1, kYellow);
    place(Panel1, 0, 0, 550, 33);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName("ScrollBox1");
    place(ScrollBox1, 0, 33, 550, 420);
    auto* inside = new QWidget;
    inside->setMinimumSize(529, 413);
    ScrollBox1->setWidget(inside);
    ScrollBox1->setWidgetResizable(true);

    Label1 = makeTitle(inside, "Label1", "Probl\xE8me li\xE9 au passage \xE0 l'an 2000 :", 16, 16);
    Memo1 = makeMemo(inside, "Memo1", kLignesAn2000, 16, 40, 513, 145);
    Label2 = makeTitle(inside, "Label2", "Installation de Tavelmo:", 16, 200);
    Memo2 = makeMemo(inside, "Memo2", kLignesPartage, 16, 224, 513, 145);

    Button1 = new QPushButton(qs("Continuer"), inside);
    Button1->setObjectName("Button1");
    place(Button1, 224, 380, 89, 33);
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(Button1); }); });

    auto* link = new ClickLabel(qs(kAdresseSite), inside);
    Label13 = link;
    Label13->setObjectName("Label13");
    Label13->setFont(uiFont(8, true));
    setTextColor(Label13, QColor(0, 0, 255));
    setBackground(Label13, Qt::white);
    Label13->setCursor(Qt::PointingHandCursor);
    place(Label13, 383, 387, 147, 13);
    connect(link, &ClickLabel::clicked, this, [this] { Guarded([this] { Label13Click(Label13); }); });

    // Made while the window shows: children made then are not shown with it.
    if (isVisible()) {
        Panel1->show();
        ScrollBox1->show();
    }
}

void TForm2::setInstallerWindow(QWidget* w) {
    if (w)
        installerWindow_ = [w] { return w; };
    else
        installerWindow_ = {};
}

void TForm2::Button1Click(QObject*) {
    hide();
    if (installerWindow_) {
        if (QWidget* w = installerWindow_()) w->show();
    }
}

void TForm2::Label13Click(QObject*) { win::ShellExecuteOpen(cp(Label13->text())); }

bool TForm2::event(QEvent* e) {
    // ShowToParent comes once the window system has been asked to map the
    // window, and before its first paint.
    if (e->type() == QEvent::ShowToParent) ensureControls();
    return QWidget::event(e);
}

void TForm2::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    if (afterFirstPaint_) QTimer::singleShot(0, this, std::exchange(afterFirstPaint_, {}));
}

void TForm2::closeEvent(QCloseEvent* e) {
    e->accept();
    // Being the main window, its close ends the program.
    if (onClosed_) onClosed_();
}

}  // namespace tvm::auxwin
