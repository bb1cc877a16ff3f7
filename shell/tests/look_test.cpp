// What the user sees of the windows: every caption whole inside its label,
// and flat buttons that show when they are off.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include "auxwin/driver_window.h"
#include "auxwin/information_window.h"
#include "auxwin/server_window.h"
#include "platform/files.h"
#include "shell/application.h"
#include "shell/installer_window.h"
#include "shell/startup_checks.h"
#include "shell/tests/shell_support.h"
#include "ui/cp1252.h"
#include "ui/fonts_colours.h"

namespace {

using namespace tvm;
using namespace tvm::shell;
using test::control;
using ui::cp;

// The box the label's text needs with the label's own font, against the
// room the label gives it; and where it is drawn, against its parent.
void expectCaptionWhole(const QLabel* l) {
    SCOPED_TRACE(l->window()->objectName().toStdString() + "." + l->objectName().toStdString() + " \"" +
                 l->text().toStdString() + "\"");
    const QRect room = l->contentsRect();
    const QFontMetrics fm(l->font());
    const int wrap = l->wordWrap() ? int(Qt::TextWordWrap) : 0;
    const QRect need = fm.boundingRect(QRect(0, 0, l->wordWrap() ? room.width() : 100000, 100000),
                                       Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs | wrap, l->text());
    EXPECT_LE(need.width(), room.width());
    EXPECT_LE(need.height(), room.height());
    // Drawn inside the parent, and inside its frame if it has one.
    const QWidget* parent = l->parentWidget();
    const auto* frame = qobject_cast<const QFrame*>(parent);
    const QRect parentRoom = frame ? frame->contentsRect() : parent->rect();
    const QRect drawn =
        QStyle::alignedRect(l->layoutDirection(), l->alignment(), need.size(), room).translated(l->pos());
    EXPECT_TRUE(parentRoom.contains(drawn))
        << "drawn at " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height()
        << " in a parent of " << parentRoom.width() << "x" << parentRoom.height();
}

void expectCaptionsWhole(const QWidget* window) {
    int captions = 0;
    for (const QLabel* l : window->findChildren<QLabel*>()) {
        if (l->text().isEmpty()) continue;  // a picture
        expectCaptionWhole(l);
        ++captions;
    }
    EXPECT_GT(captions, 0) << window->objectName().toStdString();
}

// Every caption of the four windows, with "Nom du serveur:" and with the
// caption start-up puts there when the suite is installed.
TEST(Look, EveryCaptionOfTheFourWindowsIsWhole) {
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "Tavelmo installed" : "fresh computer");
        test::TempWorld w;
        if (installed) {
            ASSERT_TRUE(win::ForceDirectories("c:\\Tavelmo\\bin"));
            ASSERT_TRUE(win::WriteFileBytes("c:\\Tavelmo\\bin\\TVM.exe", "MZ"));
        }
        InstallerApp app;
        EXPECT_EQ(cp(control<QLabel>(app.form1(), "Label4")->text()), installed ? kTvmDetecte : "Nom du serveur:");
        for (const QWidget* window :
             std::initializer_list<const QWidget*>{app.form2(), app.form1(), app.finfoServer(), app.fdb()})
            expectCaptionsWhole(window);
    }
}

// The caption's pixels, those that are not the button's face (kBtnFace):
// the darkest and the lightest, and where those darker and lighter than
// the face lie.
struct Caption {
    int darkest = 255;
    int lightest = 0;
    int pixels = 0;
    QRect darker, lighter;
};

Caption captionOf(const QImage& image) {
    Caption c;
    const int face = qGray(ui::kBtnFace.rgb());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == ui::kBtnFace.rgb()) continue;
            const int g = qGray(image.pixel(x, y));
            c.darkest = std::min(c.darkest, g);
            c.lightest = std::max(c.lightest, g);
            ++c.pixels;
            if (g < face) c.darker |= QRect(x, y, 1, 1);
            if (g > face) c.lighter |= QRect(x, y, 1, 1);
        }
    return c;
}

// Off, a flat button's caption turns grey over a white emboss one pixel
// down and to the right, as Windows draws it, where the black caption was.
TEST(Look, FlatButtonsGreyTheirCaptionWhenOff) {
    test::TempWorld w;
    InstallerApp app;
    const auto buttons = app.form1()->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 7);
    for (QToolButton* b : buttons) {
        SCOPED_TRACE(b->objectName().toStdString());
        const bool wasEnabled = b->isEnabled();
        b->setEnabled(true);
        const QImage on = b->grab().toImage();
        b->setEnabled(false);
        const QImage off = b->grab().toImage();
        b->setEnabled(wasEnabled);
        ASSERT_EQ(on.size(), b->size());
        const Caption onCaption = captionOf(on);
        const Caption offCaption = captionOf(off);
        ASSERT_GT(onCaption.pixels, 20);
        EXPECT_LT(onCaption.darkest, 40);     // black text
        EXPECT_GE(offCaption.darkest, 100);   // nothing near black once off
        EXPECT_LE(offCaption.darkest, 140);   // the grey of the text itself
        EXPECT_GT(offCaption.lightest, 230);  // the white emboss, lighter than the face
        EXPECT_EQ(offCaption.darker, onCaption.darker);
        EXPECT_EQ(offCaption.lighter, offCaption.darker.translated(1, 1));
    }
}

}  // namespace
