// The information, server and database-driver windows.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "auxwin/driver_window.h"
#include "auxwin/server_window.h"
#include "auxwin/information_window.h"
#include "auxwin/button_actions.h"
#include "ui/cp1252.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/text.h"
#include "tests/support/controls.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;
using namespace tvm::auxwin;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;
using test::control;
using ui::cp;
using ui::lines;

// True when one journal line holds both the action and the detail; finding them on two different
// lines does not count. The detail comes in as Windows-1252 and is converted first, because the
// lines are searched as UTF-8. An empty journal gives false.
bool journalHas(test::TempWorld& w, const std::string& action, const std::string& detail) {
    for (const auto& l : platform::journalLines(w.session().computerName()))
        if (l.find(action) != std::string::npos && l.find(cp1252ToUtf8(detail)) != std::string::npos) return true;
    return false;
}

TEST(InformationWindow, TextsLineByLine) {
    test::TempWorld w;
    TForm2 f;
    EXPECT_EQ(cp(f.windowTitle()), "Tavelmo informations");
    EXPECT_EQ(f.size(), QSize(550, 453));
    // cp() brings the widget's text to Windows-1252 bytes, so the expected literals spell accents
    // as single bytes: \xE0 is "à", \xE9 is "é".
    EXPECT_EQ(cp(control<QLabel>(&f, "Panel1")->text()),
              "IMPORTANT \xE0 faire absolument pour une utilisation en r\xE9seau.");
    EXPECT_EQ(control<QLabel>(&f, "Panel1")->geometry(), QRect(0, 0, 550, 33));
    // The scroll box starts where the panel ends and fills the rest of the window: 33 + 420 = 453.
    EXPECT_EQ(control<QScrollArea>(&f, "ScrollBox1")->geometry(), QRect(0, 33, 550, 420));
    EXPECT_EQ(cp(control<QLabel>(&f, "Label1")->text()), "Probl\xE8me li\xE9 au passage \xE0 l'an 2000 :");
    EXPECT_EQ(cp(control<QLabel>(&f, "Label2")->text()), "Installation de Tavelmo:");
    // The titles are sized to their text, as the label would size itself.
    for (const auto& [name, at] : {std::pair{"Label1", QPoint(16, 16)}, std::pair{"Label2", QPoint(16, 200)}}) {
        const auto* title = control<QLabel>(&f, name);
        EXPECT_EQ(title->pos(), at) << name;
        // fitTitle() measures the caption itself instead of calling adjustSize(); this holds its
        // shortcut to the size the label would ask for.
        EXPECT_EQ(title->size(), title->sizeHint()) << name;
    }
    EXPECT_EQ(control<QPlainTextEdit>(&f, "Memo1")->geometry(), QRect(16, 40, 513, 145));
    EXPECT_EQ(control<QPlainTextEdit>(&f, "Memo2")->geometry(), QRect(16, 224, 513, 145));
    EXPECT_TRUE(control<QPlainTextEdit>(&f, "Memo1")->isReadOnly());
    EXPECT_EQ(control<QPushButton>(&f, "Button1")->geometry(), QRect(224, 380, 89, 33));
    EXPECT_EQ(cp(control<QPushButton>(&f, "Button1")->text()), "Continuer");
    EXPECT_EQ(control<QLabel>(&f, "Label13")->geometry(), QRect(383, 387, 147, 13));

    const auto memo1 = lines(control<QPlainTextEdit>(&f, "Memo1"));
    // An assertion that stops the test, since the indexes below would run past the end of a
    // shorter list.
    ASSERT_EQ(memo1.size(), 10u);
    EXPECT_EQ(memo1[0],
              "Tavelmo pour actualiser les informations au sein du r\xE9seau se base sur la date de l'ordinateur");
    // The literal is cut after \xE9 because a hex escape takes in every hex digit that follows:
    // the "e" of "es" would become part of it.
    EXPECT_EQ(memo1[5],
              "Tavelmo provoquera involontairement la perte de donn\xE9"
              "es au sein du r\xE9seau.");
    EXPECT_EQ(memo1[6], "");
    // The last line is a single space, not an empty line like memo1[6].
    EXPECT_EQ(memo1[9], " ");

    const auto memo2 = lines(control<QPlainTextEdit>(&f, "Memo2"));
    ASSERT_EQ(memo2.size(), 32u);
    // These are line numbers counted from 1, hence the "- 1": 6 checks memo2[5] and 31 checks
    // memo2[30], just before the last line, memo2[31].
    for (size_t empty : {6u, 9u, 16u, 19u, 30u, 31u}) EXPECT_EQ(memo2[empty - 1], "") << empty;
    EXPECT_EQ(memo2[2],
              "2) D\xE9signer l'unit\xE9 C en tant qu'unit\xE9 patag\xE9"
              "e en acc\xE8s complet sans mot de passe.");
    EXPECT_EQ(memo2[6],
              "IMPORTANT: l'op\xE9ration 2) peut \xEAtre effectu\xE9"
              "e de mani\xE8re automatique. Pour cela vous devez ");
    EXPECT_EQ(memo2[20],
              "pr\xE9"
              "alable. ");
    EXPECT_EQ(memo2[24], "2-2-4) Appuyer sur le bouton Partage de fichiers et d'imprimantes.");
    EXPECT_EQ(memo2[31], "Poursuivre l'op\xE9ration d'installation en appuyant le bouton Continuer.");
}

// The program's information window maps before its controls exist; made
// while it shows, they must show with it, with their texts, before its
// first paint.
TEST(InformationWindow, ControlsMadeOnceMappedShowWithTheWindow) {
    test::TempWorld w;
    TForm2 f(nullptr, TForm2::Controls::Later);
    // Controls::Later leaves the form unmade, so no memo exists until show() brings the
    // ShowToParent event that calls ensureControls().
    EXPECT_EQ(f.findChild<QPlainTextEdit*>(), nullptr);
    EXPECT_EQ(f.size(), QSize(550, 453));
    f.show();
    // isVisible() also needs every parent up to the window to be shown, so this fails if
    // ensureControls() does not show Panel1 and ScrollBox1 itself.
    for (const char* name : {"Panel1", "ScrollBox1", "Label1", "Memo1", "Label2", "Memo2", "Button1", "Label13"})
        EXPECT_TRUE(control<QWidget>(&f, name)->isVisible()) << name;
    EXPECT_EQ(control<QPlainTextEdit>(&f, "Memo1")->geometry(), QRect(16, 40, 513, 145));
    EXPECT_EQ(lines(control<QPlainTextEdit>(&f, "Memo1")).size(), 10u);
    EXPECT_EQ(lines(control<QPlainTextEdit>(&f, "Memo2")).size(), 32u);
    EXPECT_FALSE(control<QLabel>(&f, "Label1")->size().isEmpty());
    // Shown again later: made once.
    f.hide();
    f.show();
    // Memo1 and Memo2. The second show() calls ensureControls() again, and its early return keeps
    // a second pair from being added.
    EXPECT_EQ(f.findChildren<QPlainTextEdit*>().size(), 2);
}

// The window maps before its form is made: what it is then is what the
// form makes it.
TEST(InformationWindow, WindowBeforeItsFormIsTheFormsWindow) {
    // The first window is never shown and so keeps what the constructor alone gave it; the second
    // has been through setupUi(). Equal values mean that nothing jumps when the form is made on a
    // mapped window.
    test::TempWorld w;
    TForm2 later(nullptr, TForm2::Controls::Later);
    TForm2 now;
    for (const TForm2* f : {&later, &now}) {
        EXPECT_EQ(f->objectName(), "Form2");
        EXPECT_EQ(cp(f->windowTitle()), "Tavelmo informations");
        EXPECT_EQ(f->size(), QSize(550, 453));
        // setFixedSize() sets the minimum and maximum together, so both are checked along with the
        // size.
        EXPECT_EQ(f->minimumSize(), QSize(550, 453));
        EXPECT_EQ(f->maximumSize(), QSize(550, 453));
    }
}

TEST(InformationWindow, ContinuerLinkAndClose) {
    test::TempWorld w;
    TForm2 f;
    QWidget installer;
    bool closed = false;
    f.setInstallerWindow(&installer);
    f.setOnClosed([&] { closed = true; });
    f.show();

    // Label13Click opens the label's own caption, so the journal line also proves that the caption
    // agrees with kAdresseSite.
    QTest::mouseClick(control<QLabel>(&f, "Label13"), Qt::LeftButton);
    EXPECT_TRUE(journalHas(w, "OPEN", kAdresseSite));

    QTest::mouseClick(control<QPushButton>(&f, "Button1"), Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(installer.isVisible());
    // Button1Click hides the window rather than closing it. A close event here would call the
    // setOnClosed callback, which ends the program.
    EXPECT_FALSE(closed);

    f.show();
    f.close();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(w.messages().shown().empty());
}

TEST(ServerWindow, OkCloses) {
    test::TempWorld w;
    TFinfoServer f;
    EXPECT_EQ(f.size(), QSize(543, 183));
    EXPECT_EQ(cp(control<QLabel>(&f, "Label1")->text()), "Qu'est-ce qu'un serveur ?");
    // setFonts() makes Label1 bold and leaves the other four labels plain.
    EXPECT_TRUE(control<QLabel>(&f, "Label1")->font().bold());
    EXPECT_EQ(control<QPushButton>(&f, "Button1")->geometry(), QRect(216, 136, 121, 33));
    f.show();
    QTest::mouseClick(control<QPushButton>(&f, "Button1"), Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
}

TEST(DriverWindow, OnlyContinuerClosesIt) {
    test::TempWorld w;
    TFDB f;
    EXPECT_EQ(f.size(), QSize(536, 202));
    EXPECT_FALSE(f.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
    EXPECT_EQ(control<QPushButton>(&f, "Button1")->geometry(), QRect(32, 160, 97, 25));
    EXPECT_EQ(control<QPushButton>(&f, "Button2")->geometry(), QRect(208, 160, 105, 33));
    EXPECT_NE(cp(control<QLabel>(&f, "Label2")->text()).find("bouton \"Installer BD\"."), std::string::npos);
    f.show();
    // The close event is ignored because closing_ is still false.
    f.close();
    EXPECT_TRUE(f.isVisible());
    // QDialog turns Escape into reject(), which is overridden to do nothing; closeEvent alone
    // would not cover this way out.
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    QTest::mouseClick(control<QPushButton>(&f, "Button2"), Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    // Shown again, it again refuses the close box.
    f.show();
    // The click on Button2 left closing_ true. Without the reset in showEvent this close would go
    // through.
    f.close();
    EXPECT_TRUE(f.isVisible());
}

TEST(DriverWindow, MissingSetupAsksAgainUntilNo) {
    const struct {
        std::string medium;
        std::string folder;
    } cases[] = {
        {"A:\\", "A:\\BD\\Disk1\\"},  // a drive root already ends with its backslash
        {"C:\\SETUP", "C:\\SETUP\\BD\\Disk1\\"},
    };
    for (const auto& c : cases) {
        platform::WorldSpec plan;
        plan.mediumFolder = c.medium;
        test::TempWorld w(plan);
        // Makes the medium folder but not BD\Disk1 below it, so each attempt finds SETUP.EXE
        // missing.
        ASSERT_TRUE(win::ForceDirectories(c.medium));
        TFDB f;
        f.show();
        // The answers are queued before the click because the retry loop runs entirely inside it.
        // Two Yes answers and one No make three attempts, hence three messages.
        w.messages().queue(MsgResult::Yes);
        w.messages().queue(MsgResult::Yes);
        w.messages().queue(MsgResult::No);
        QTest::mouseClick(control<QPushButton>(&f, "Button1"), Qt::LeftButton);
        const auto& shown = w.messages().shown();
        ASSERT_EQ(shown.size(), 3u) << c.medium;
        for (const auto& m : shown) {
            EXPECT_EQ(m.text, c.folder +
                                  "setup.exe non trouv\xE9 ! R\xE9"
                                  "essayez ?");
            EXPECT_EQ(m.kind, MsgKind::Error);
            EXPECT_EQ(m.buttons, MsgButtons::YesNo);
        }
        // Giving up ends only the retry loop; Button1Click never closes the window.
        EXPECT_TRUE(f.isVisible());
    }
}

TEST(DriverWindow, PresentSetupIsStartedWithoutAMessage) {
    test::TempWorld w;
    // The world is built without a plan, so this path has to match the medium folder it has by
    // default.
    ASSERT_TRUE(win::ForceDirectories("A:\\BD\\Disk1"));
    ASSERT_TRUE(win::WriteFileBytes("A:\\BD\\Disk1\\SETUP.EXE", "MZ"));
    TFDB f;
    f.show();
    QTest::mouseClick(control<QPushButton>(&f, "Button1"), Qt::LeftButton);
    EXPECT_TRUE(w.messages().shown().empty());
    // The start is checked through the journal's EXEC line; the file written above holds just the
    // two bytes "MZ".
    EXPECT_TRUE(journalHas(w, "EXEC", "SETUP.EXE"));
    EXPECT_TRUE(f.isVisible());
}

}  // namespace
