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

#include "auxwin/ui_information_window.h"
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

// A plain one-line label without frame, margin or indent, sized once to its
// caption: what adjustSize() would give, but its size hint measures the text
// three times (its size and minimum size).
void fitTitle(QLabel* label) {
    const QRect bounds =
        QFontMetrics(label->font()).boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::TextExpandTabs, label->text());
    label->resize(bounds.width(), bounds.height());
}

// Each line keeps its shaped glyphs once laid out: the first paint then
// draws them instead of shaping every visible line a second time.
void keepShapedLines(QPlainTextEdit* memo) {
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) b.layout()->setCacheEnabled(true);
}

}  // namespace

// Size, title and font need no control, so with Later the window can be shown at its final size
// while still empty.
TForm2::TForm2(QWidget* parent, Controls controls)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    // The window maps before its form is made: its own name, title and size
    // are those the form gives it again.
    setObjectName("Form2");
    setWindowTitle(qs("Tavelmo informations"));
    setFont(uiFont(8));
    setFixedSize(550, 453);
    centerOnScreen(this);
    if (controls == Controls::Now) ensureControls();
}

TForm2::~TForm2() = default;

void TForm2::ensureControls() {
    if (ui_) return;
    // The first texts measured: the font configuration must be there.
    waitForFontConfig();
    ui_ = std::make_unique<Ui::TForm2>();
    ui_->setupUi(this);
    completeForm();
    connect(ui_->Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(ui_->Button1); }); });
    connect(ui_->Label13, &ClickLabel::clicked, this, [this] { Guarded([this] { Label13Click(ui_->Label13); }); });

    // Made while the window shows: children made then are not shown with it.
    if (isVisible()) {
        ui_->Panel1->show();
        ui_->ScrollBox1->show();
    }
}

// What the form cannot say. A form gives fonts in points of the screen it is
// opened on; the titles take the size of their caption in theirs.
void TForm2::completeForm() {
    for (QLabel* label : {ui_->Panel1, ui_->Label1, ui_->Label2, static_cast<QLabel*>(ui_->Label13)})
        label->setFont(uiFont(8, true));
    fitTitle(ui_->Label1);
    fitTitle(ui_->Label2);
    keepShapedLines(ui_->Memo1);
    keepShapedLines(ui_->Memo2);
    // A form names every widget; the scroll box's inside never had a name.
    ui_->ScrollBox1Inside->setObjectName(QString());
}

// Wraps the pointer in a function so that both setters fill the same field, and the last call
// wins. The window is not owned and must still exist when Button1Click runs; with null, Button1
// only hides this one.
void TForm2::setInstallerWindow(QWidget* w) {
    if (w)
        installerWindow_ = [w] { return w; };
    else
        installerWindow_ = {};
}

void TForm2::Button1Click(QObject*) {
    // Hidden, not closed: closeEvent is not run, so onClosed_ is not called.
    hide();
    if (installerWindow_) {
        if (QWidget* w = installerWindow_()) w->show();
    }
}

void TForm2::Label13Click(QObject*) { win::ShellExecuteOpen(cp(ui_->Label13->text())); }

bool TForm2::event(QEvent* e) {
    // ShowToParent comes once the window system has been asked to map the
    // window, and before its first paint.
    if (e->type() == QEvent::ShowToParent) ensureControls();
    return QWidget::event(e);
}

// std::exchange empties the field as it hands the function over, so later paints queue nothing
// until another is set. With this as context, the call is dropped if the window is destroyed
// first.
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
