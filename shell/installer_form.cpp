#include "shell/installer_form.h"

#include <initializer_list>

#include <QFrame>
#include <QPixmap>
#include <QTextDocument>

#include "shell/ui_installer_window.h"
#include "ui/fonts_colours.h"
#include "ui/logo.h"
#include "ui/widgets.h"

namespace tvm::shell {

using namespace tvm::ui;

namespace {

// A form gives fonts in points of the screen it is opened on; the windows
// want the pixel sizes of "MS Sans Serif" at 96 dpi, in the first family of
// a list that Linux has. The window's own is set before the form is made.
void setFonts(Ui::TForm1& form) {
    form.Label1->setFont(uiFont(14, true));
    form.Label15->setFont(uiFontPixels(5));
    form.Label2->setFont(uiFont(10, true));
    form.LabelA->setFont(uiFont(8, true));
    form.Label5->setFont(uiFont(10, true));
    form.Label16->setFont(uiFont(8, true));
}

// Panel1 is raised inside a lowered border, two pixels each: a frame has one
// bevel, so the inner one is a frame of its own, beneath the panel's controls.
void drawPanel1Bevel(Ui::TForm1& form) {
    auto* inner = new QFrame(form.Panel1);
    inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
    inner->setLineWidth(2);
    place(inner, 2, 2, 154, 277);
    inner->lower();
}

// The logo is drawn by the program, not read from a file.
void showLogo(Ui::TForm1& form) {
    const QPixmap logo = QPixmap::fromImage(TavelmoLogo());
    form.Image1->setPixmap(logo);
    form.Image2->setPixmap(logo);
}

// Designer gives every control shown: those of the later phases start hidden.
void hideLaterPhases(Ui::TForm1& form) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{form.LabelA, form.Label4, form.Label3, form.ComboBox1, form.CheckListBox1,
                                         form.ButtonInfo, form.SpeedButton1, form.SpeedButton5, form.BtnRedem,
                                         form.SpeedButton2, form.SpeedButton6, form.SpeedButton3, form.Panel3})
        w->hide();
}

// The document's margin is no property of the edit.
void setMemoMargins(Ui::TForm1& form) {
    form.Memo1->document()->setDocumentMargin(1);
    form.Memo2->document()->setDocumentMargin(1);
}

}  // namespace

void completeInstallerForm(Ui::TForm1& form) {
    setFonts(form);
    drawPanel1Bevel(form);
    showLogo(form);
    hideLaterPhases(form);
    setMemoMargins(form);
    // A form names no focused control.
    form.ENom->setFocus();
}

}  // namespace tvm::shell
