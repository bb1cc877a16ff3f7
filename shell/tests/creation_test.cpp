// The installer window as its creation leaves it, and the start-up checks.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "auxwin/driver_window.h"
#include "auxwin/server_window.h"
#include "auxwin/information_window.h"
#include "ui/cp1252.h"
#include "ui/widgets.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "shell/installer_window.h"
#include "shell/application.h"
#include "shell/installer_state.h"
#include "shell/startup_checks.h"
#include "shell/tests/shell_support.h"

namespace {

using namespace tvm;
using namespace tvm::shell;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;
using test::boxTexts;
using test::control;
using ui::cp;
using ui::lines;

// One row of the table below. The geometry is relative to the parent widget, not to the window,
// because the test compares it with pos(). ENom, for instance, is expected at y 64 inside Panel2,
// itself at y 64, so it sits at y 128 in the window.
struct Expected {
    const char* name;
    const char* type;
    // Width and height are skipped independently of each other: ComboBox1 gives 121 and -1, so its
    // width is compared and its height is not.
    QRect geometry;  // width -1: not checked; for a label, sized to its caption
    std::string text;
    // Compared with isHidden(), which is about the control itself and not about what is on screen.
    // A control whose window or parent is not showing can still be false here, as Label16 is
    // inside the hidden Panel3.
    bool hidden;
    bool enabled;
};

// The abstract button base covers both QPushButton and QToolButton. Controls of other kinds, such
// as the panels, the combo box and the list, fall through to an empty string, so their rows must
// expect "" whatever they contain.
std::string textOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return cp(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return cp(b->text());
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return cp(m->toPlainText());
    if (auto* e = qobject_cast<QLineEdit*>(w)) return cp(e->text());
    return {};
}

TEST(Creation, EveryControlHasItsPlaceTextAndState) {
    // Declared ahead of the app in each test, so that it is set up first and destroyed last: the
    // app starts and ends while this world still exists.
    test::TempWorld w;
    InstallerApp app;
    TForm1* f = app.form1();
    EXPECT_EQ(f->size(), QSize(614, 281));
    // An equal minimum and maximum size is what keeps the user from resizing the window.
    EXPECT_EQ(f->minimumSize(), f->maximumSize());
    EXPECT_EQ(cp(f->windowTitle()), "Programme d'installation de Tavelmo");
    // The two hints are joined before the test, so this passes when neither is set; one of them
    // alone is enough to fail it.
    EXPECT_FALSE(f->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(f->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(f->palette().color(QPalette::Window), QColor(Qt::black));

    // The literal is cut after some \xE9 escapes because a hex escape swallows all hex digits that
    // follow: \xE9 followed directly by the a of "alable" or the c of "cuter" would be read as one
    // longer number. Before s or r no cut is needed.
    const std::string memo1 =
        "Si cet ordinateur fonctionnne en r\xE9seau alors appuyez sur le bouton Installation en r\xE9seau \n"
        "sinon appuyez sur le bouton Installation mono-poste.  \n\n"
        "ATTENTION: Pour la premi\xE8re installation de Tavelmo en fonctionnement r\xE9seau, vous \n"
        "devez au pr\xE9"
        "alable ex\xE9"
        "cuter le programme PrepC.exe sur tous vos ordinateurs.";
    // Several rows share a place on purpose of the layout: SpeedButton1 and SpeedButton5 both sit
    // at 16,24, and BtnRedem, SpeedButton2 and SpeedButton6 at 16,72. All five start hidden.
    // Panel1 begins at x 456 and is 158 wide, which ends exactly at the window's width of 614.
    const Expected table[] = {
        {"Image1", "QLabel", {8, 8, 57, 49}, "", false, true},
        {"Label1", "QLabel", {64, 8, -1, -1}, "Installation de Tavelmo\xAE", false, true},
        {"Label15", "QLabel", {64, 26, 146, 13}, "Logiciel d'administration r\xE9seau", false, true},
        {"Label2", "QLabel", {8, 64, -1, -1}, "Pour installer Tavelmo:", false, true},
        {"Memo1", "QPlainTextEdit", {8, 80, 441, 73}, memo1, false, false},
        {"LabelA", "QLabel", {8, 152, -1, -1}, "Analyse en cours, Veuillez patienter ...", true, true},
        {"Memo2", "QPlainTextEdit", {8, 152, 441, 121}, cp(ui::qs("")), false, true},
        {"Label4", "QLabel", {16, 168, -1, -1}, "Nom du serveur:", true, true},
        {"Label3", "QLabel", {168, 168, -1, -1}, "Liste des ordinateurs \xE0  utiliser:  ", true, true},
        {"ComboBox1", "QComboBox", {16, 184, 121, -1}, "", true, true},
        {"CheckListBox1", "QListWidget", {168, 184, 257, 89}, "", true, true},
        {"ButtonInfo", "QPushButton", {16, 208, 121, 17}, "Information", true, true},
        {"Panel2", "QFrame", {0, 64, 457, 225}, "", false, true},
        {"Label5",
         "QLabel",
         {0, 8, 459, 33},
         "Formulaire \xE0 compl\xE8ter obligatoirement avant de proc\xE8"
         "der \xE0 l'installation",
         false,
         true},
        {"Label6", "QLabel", {16, 48, -1, -1}, "Nom de l'\xE9tablissement:", false, true},
        {"ENom", "QLineEdit", {16, 64, 193, 21}, "", false, true},
        {"Label8", "QLabel", {224, 48, -1, -1}, "Adresse:", false, true},
        {"EAdresse", "QLineEdit", {224, 64, 217, 21}, "", false, true},
        {"Label7", "QLabel", {16, 88, -1, -1}, "Ville:", false, true},
        {"EVille", "QLineEdit", {16, 104, 193, 21}, "", false, true},
        {"Label10", "QLabel", {224, 88, -1, -1}, "Code Postal", false, true},
        {"ECode", "QLineEdit", {224, 104, 73, 21}, "", false, true},
        {"Label9", "QLabel", {312, 88, -1, -1}, "N\xB0 RNE:", false, true},
        {"ERNE", "QLineEdit", {312, 104, 129, 21}, "", false, true},
        {"Label12", "QLabel", {16, 128, -1, -1}, "Telephone:", false, true},
        {"Ephone", "QLineEdit", {16, 144, 81, 21}, "", false, true},
        {"Label13", "QLabel", {112, 128, -1, -1}, "Fax:", false, true},
        {"Efax", "QLineEdit", {112, 144, 81, 21}, "", false, true},
        {"Label14", "QLabel", {208, 128, -1, -1}, "e-mail:", false, true},
        {"EEmail", "QLineEdit", {208, 144, 233, 21}, "", false, true},
        {"Button1", "QPushButton", {180, 176, 97, 33}, "Enregistrer", false, true},
        {"Panel1", "QFrame", {456, 0, 158, 281}, "", false, true},
        {"Image2", "QLabel", {4, 4, 150, 273}, "", false, true},
        {"SpeedButton1", "QToolButton", {16, 24, 129, 33}, "Analyse", true, true},
        {"SpeedButton5", "QToolButton", {16, 24, 129, 33}, "Installation en r\xE9seau", true, true},
        {"BtnRedem", "QToolButton", {16, 72, 129, 33}, "Mot de passe", true, true},
        {"SpeedButton2", "QToolButton", {16, 72, 129, 33}, "pr\xE9-Installation", true, false},
        {"SpeedButton6", "QToolButton", {16, 72, 129, 33}, "Installation monoposte", true, true},
        {"Panel3", "QFrame", {16, 112, 129, 57}, "", true, true},
        {"Label16", "QLabel", {8, 8, 113, 49}, "Appuyez ici, pour copier PrepC.exe sur disquette.", false, true},
        {"SpeedButton3", "QToolButton", {16, 128, 129, 33}, "Installation en r\xE9seau", true, false},
        {"SpeedButton4", "QToolButton", {16, 216, 129, 49}, "Annuler", false, true},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(e.name);
        auto* c = f->findChild<QWidget*>(e.name);
        // A missing control ends the whole test here, since the lines below dereference the
        // pointer; the other checks in the loop let the remaining rows run.
        ASSERT_NE(c, nullptr);
        // Accepts subclasses, so the rows can name the Qt base: ENom is listed as QLineEdit though
        // it is a ui::TEdit, and Panel3 as QFrame though it is a ui::ClickPanel.
        EXPECT_TRUE(c->inherits(e.type));
        EXPECT_EQ(c->pos(), e.geometry.topLeft());
        if (e.geometry.width() >= 0) {
            EXPECT_EQ(c->width(), e.geometry.width());
        }
        if (e.geometry.height() >= 0) {
            EXPECT_EQ(c->height(), e.geometry.height());
        }
        // The size of such a label depends on the font in use, so no number is written in the
        // table. It must equal the size the label itself asks for.
        if (e.geometry.width() < 0 && c->inherits("QLabel")) {
            EXPECT_TRUE(c->inherits("tvm::ui::TLabel"));
            EXPECT_EQ(c->size(), c->sizeHint());
        }
        // Start-up writes a notice into Memo2, so the empty text in its row is not compared. The
        // notice has its own test further down.
        if (std::string(e.name) != "Memo2") {
            EXPECT_EQ(textOf(c), e.text);
        }
        EXPECT_EQ(c->isHidden(), e.hidden);
        EXPECT_EQ(c->isEnabled(), e.enabled);
    }
    // The right panel holds the buttons; Panel3 is drawn over SpeedButton3.
    EXPECT_EQ(control<QToolButton>(f, "SpeedButton1")->parentWidget(), control<QFrame>(f, "Panel1"));
    EXPECT_EQ(control<ui::ClickPanel>(f, "Panel3")->parentWidget(), control<QFrame>(f, "Panel1"));
    // Being a child of Panel3, the label appears and disappears with it, which is why its own row
    // says not hidden while the row of Panel3 says hidden.
    EXPECT_EQ(control<ui::ClickLabel>(f, "Label16")->parentWidget(), control<ui::ClickPanel>(f, "Panel3"));
    EXPECT_EQ(control<ui::TEdit>(f, "ENom")->parentWidget(), control<QFrame>(f, "Panel2"));
    EXPECT_EQ(control<QLabel>(f, "Image1")->pixmap().size(), QSize(45, 43));
    EXPECT_TRUE(control<QLabel>(f, "Image2")->hasScaledContents());
    EXPECT_FALSE(control<QComboBox>(f, "ComboBox1")->isEditable());
    EXPECT_EQ(control<QLabel>(f, "Label1")->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    // pixelSize() gives -1 for a font sized in points, so this also requires the size to have been
    // set in pixels.
    EXPECT_EQ(control<QLabel>(f, "Label15")->font().pixelSize(), 5);
    // Text edits paint their background with the Base role and their text with Text; the window
    // and the panels use Window, hence the different roles in these checks.
    EXPECT_EQ(control<QPlainTextEdit>(f, "Memo2")->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(control<QPlainTextEdit>(f, "Memo2")->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_TRUE(control<QPlainTextEdit>(f, "Memo2")->isReadOnly());
    EXPECT_EQ(control<QPlainTextEdit>(f, "Memo1")->palette().color(QPalette::Base), QColor(255, 255, 225));
    EXPECT_EQ(control<ui::ClickPanel>(f, "Panel3")->palette().color(QPalette::Window), QColor(0, 128, 0));

    // Tab order of the site form.
    std::vector<QWidget*> expected;
    for (const char* name : {"ENom", "EAdresse", "EVille", "ECode", "ERNE", "Ephone", "Efax", "EEmail", "Button1"})
        expected.push_back(control(f, name));
    auto* panel2 = control<QFrame>(f, "Panel2");
    std::vector<QWidget*> chain;
    // The focus chain is a ring through the window's widgets, so the walk stops on a count and not
    // at an end. Labels and controls outside Panel2 are passed over. If one of the nine were
    // missing from the chain, the walk would come round to ENom again and the comparison would
    // fail.
    for (QWidget* c = expected[0]; chain.size() < expected.size(); c = c->nextInFocusChain())
        if (c->parentWidget() == panel2 && (c->focusPolicy() & Qt::TabFocus)) chain.push_back(c);
    EXPECT_EQ(chain, expected);

    // Installer-wide state after start-up.
    EXPECT_FALSE(Installer().FermetureAutorisee);
    EXPECT_FALSE(Installer().ModeMonoPoste);
    EXPECT_FALSE(Installer().PreInstallationFaite);
    EXPECT_TRUE(Installer().PremiereActivation);
    // The version rows of the start-up test are chosen around this value; changing it changes
    // which of them count as newer.
    EXPECT_EQ(Installer().VersionInstallateur, "1.0.0.1");

    // Four windows, created in order; only the information window is shown by the run.
    EXPECT_EQ(cp(app.form2()->windowTitle()), "Tavelmo informations");
    EXPECT_EQ(cp(app.finfoServer()->windowTitle()), "FinfoServer");
    EXPECT_EQ(cp(app.fdb()->windowTitle()), "Information");
    EXPECT_FALSE(app.terminated());
    EXPECT_TRUE(w.messages().shown().empty());
}

// The run shows the information window first; the installer window and the
// tool windows are built once it has been painted, hidden, without being
// asked for.
TEST(Creation, RunBuildsTheOtherWindowsOnceTheInformationWindowIsPainted) {
    test::TempWorld w;
    InstallerApp app;
    // The constructor alone builds neither window. Other tests get theirs from form1() without
    // ever calling run(), so this one must not call it before the run ends: it would get the
    // window by asking, which is not what is being tested.
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(auxwin::FDB, nullptr);
    QTimer poll;
    // Watches the global pointer instead of the accessor, for the same reason, and ends the run as
    // soon as the window exists.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (Form1 || !poll.isActive()) app.terminate();
    });
    poll.start(5);
    QTimer::singleShot(60000, &poll, &QTimer::stop);  // gives up: Form1 stays null
    EXPECT_EQ(app.run(), 0);
    ASSERT_NE(Form1, nullptr);
    EXPECT_NE(auxwin::FinfoServer, nullptr);
    EXPECT_NE(auxwin::FDB, nullptr);
    EXPECT_FALSE(Form1->isVisible());
    // The accessor must hand out the window the run has built, not make a second one.
    EXPECT_EQ(Form1, app.form1());
    EXPECT_TRUE(w.messages().shown().empty());
}

TEST(Creation, TypedLengthLimitsOfTheSiteForm) {
    test::TempWorld w;
    InstallerApp app;
    TForm1* f = app.form1();
    const struct {
        QLineEdit* edit;
        // 0 stands for no limit, as the comparison in the loop treats it.
        int limit;
    } cases[] = {{control<ui::TEdit>(f, "ECode"), 5},   {control<ui::TEdit>(f, "ERNE"), 9},
                 {control<ui::TEdit>(f, "Ephone"), 10}, {control<ui::TEdit>(f, "Efax"), 10},
                 {control<ui::TEdit>(f, "ENom"), 0},    {control<ui::TEdit>(f, "EEmail"), 0}};
    // 25 characters, more than the largest limit of 10, so each limited edit has to refuse some of
    // them.
    const QString typed = QStringLiteral("1234567890123456789012345");
    for (const auto& c : cases) {
        c.edit->clear();
        QTest::keyClicks(c.edit, typed);
        EXPECT_EQ(c.edit->text(), c.limit ? typed.left(c.limit) : typed) << c.edit->objectName().toStdString();
        // A longer text put in by the program is shown whole.
        c.edit->setText(typed);
        // QLineEdit's own maxLength would cut this text, so the limit has to act on what the user
        // enters and leave setText alone.
        EXPECT_EQ(c.edit->text(), typed);
    }
    // Deleting from a prefilled longer text works; typing cannot lengthen it again.
    control<ui::TEdit>(f, "ECode")->setText("6900123");
    control<ui::TEdit>(f, "ECode")->end(false);
    // Seven characters become six, still above the limit of five, so the "4" and "5" typed next
    // are both refused and "690012" stays.
    QTest::keyClick(control<ui::TEdit>(f, "ECode"), Qt::Key_Backspace);
    QTest::keyClicks(control<ui::TEdit>(f, "ECode"), "45");
    EXPECT_EQ(control<ui::TEdit>(f, "ECode")->text(), "690012");
    // With everything selected the first key replaces the whole text, leaving "1". Four more keys
    // fit, and 6, 7 and 8 are refused.
    control<ui::TEdit>(f, "ECode")->selectAll();
    QTest::keyClicks(control<ui::TEdit>(f, "ECode"), "12345678");
    EXPECT_EQ(control<ui::TEdit>(f, "ECode")->text(), "12345");
}

// A prefilled "6900123" in the 5-character postal code: typing, even in
// place of a selection, never leaves it over the limit; deleting always works.
TEST(Creation, TypingIntoALongerPrefilledText) {
    test::TempWorld w;
    InstallerApp app;
    auto* code = app.form1()->findChild<QLineEdit*>("ECode");
    ASSERT_NE(code, nullptr);
    // A key is accepted when the text left after removing the selection, plus one, is at most 5.
    // Replacing two of seven gives 7 - 2 + 1 = 6, refused; replacing three gives 5, accepted. A
    // paste has 5 minus what is left as its room: over three characters that is 5 - 4 = 1, so
    // "abcdef" gives just "a". Over one character six remain, there is no room, and nothing
    // changes.
    const struct {
        int selStart, selLength;
        const char* typed;
        bool paste;
        const char* expected;
    } cases[] = {
        {7, 0, "4", false, "6900123"},       // at the end
        {1, 1, "x", false, "6900123"},       // in place of one character
        {1, 2, "x", false, "6900123"},       // in place of two: six characters
        {1, 2, "9", false, "6900123"},       // the same, typing what was there
        {1, 3, "x", false, "6x123"},         // in place of three: five characters
        {1, 3, "xyz", false, "6x123"},       // one fits, the next keystrokes are refused
        {0, 7, "12345678", false, "12345"},  // in place of all
        {1, 3, "abcdef", true, "6a123"},     // a paste keeps what fits
        {1, 1, "abcdef", true, "6900123"},   // a paste of which nothing fits
        {1, 3, "", false, "6123"},           // the selection deleted (Delete key below)
    };
    for (const auto& c : cases) {
        const std::string trace = std::string("typed '") + c.typed + "' over " + std::to_string(c.selStart) + "+" +
                                  std::to_string(c.selLength) + (c.paste ? " (paste)" : "");
        SCOPED_TRACE(trace);
        // Puts the overlong text back for each row, since the row before may have shortened it.
        code->setText("6900123");
        code->setSelection(c.selStart, c.selLength);
        if (c.paste) {
            // Goes through the clipboard and Ctrl+V, so that the edit's own handling of a paste is
            // exercised as a user would trigger it.
            QGuiApplication::clipboard()->setText(QString::fromLatin1(c.typed));
            QTest::keyClick(code, Qt::Key_V, Qt::ControlModifier);
        } else if (*c.typed) {
            QTest::keyClicks(code, QString::fromLatin1(c.typed));
        } else {
            // An empty string would send no key at all, so that row stands for pressing Delete on
            // the selection.
            QTest::keyClick(code, Qt::Key_Delete);
        }
        EXPECT_EQ(code->text().toStdString(), c.expected);
    }
    // A refused keystroke leaves the selection it would have replaced.
    code->setText("6900123");
    // Selects the two zeros of "6900123". Typing over them would leave six characters, so the key
    // is refused. The unchanged text alone would not reveal a lost selection, hence the check on
    // the selected text.
    code->setSelection(2, 2);
    QTest::keyClick(code, Qt::Key_X);
    EXPECT_EQ(code->selectedText(), "00");
}

// The site form takes only what code page 1252 holds, as its typing limit
// takes only what fits: such a keystroke is refused, a paste keeps the rest.
TEST(Creation, SiteFormTakesOnlyWhatTheCodePageHolds) {
    test::TempWorld w;
    InstallerApp app;
    auto* nom = control<ui::TEdit>(app.form1(), "ENom");
    auto* rne = control<ui::TEdit>(app.form1(), "ERNE");
    // Characters are filtered before the length is applied. "Ł0691234ĄABCD" first becomes
    // "0691234ABCD" and is then cut to 9, giving "0691234AB"; cutting first would have left just
    // "0691234". Likewise "ŁX" pasted over one character of a full edit puts in the X, as the Ł
    // takes up no room. When nothing survives the filter, the selection is kept and not deleted.
    const struct {
        const char* name;
        ui::TEdit* edit;
        const char* before;  // UTF-8; '|' marks the cursor, or [ ] a selection
        const char* typed;   // UTF-8
        bool paste;
        const char* after;  // UTF-8
    } cases[] = {
        {"typed, letter by letter", nom, "|", "Łódź", false, "ód"},
        {"typed, none held", nom, "ab|", "日本", false, "ab"},
        {"typed outside BMP", nom, "ab|", "x😀y", false, "abxy"},
        {"the code page's own high letters", nom, "|", "€Œœ–—…", false, "€Œœ–—…"},
        {"typed over a selection, refused", nom, "a[bc]d", "Ł", false, "a[bc]d"},
        {"pasted, mixed", nom, "Ecole |", "Łódź 日本 Saint-Étienne", true, "Ecole ód  Saint-Étienne"},
        {"pasted, none held", nom, "a[bc]d", "日本", true, "a[bc]d"},
        {"pasted over a selection", nom, "a[bc]d", "Ł1Ż2", true, "a12d"},
        {"pasted, then cut to the limit", rne, "|", "Ł0691234ĄABCD", true, "0691234AB"},
        {"pasted into a full limited edit", rne, "069123[4]AB", "ŁX", true, "069123XAB"},
    };
    // "ab|c" and "a[bc]d" as text, cursor and selection.
    auto set = [](ui::TEdit* e, const QString& marked) {
        QString text = marked;
        // The positions are taken while the marks are still in the text; once they are removed
        // there is nothing left to find.
        const qsizetype cursor = text.indexOf(QLatin1Char('|'));
        const qsizetype open = text.indexOf(QLatin1Char('['));
        // In "a[bc]d" the brackets are at 1 and 4. The opening index is already right for the bare
        // text, and the length is 4 - 1 - 1 = 2, leaving out the bracket itself.
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        text.remove(QLatin1Char('|')).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        e->setText(text);
        if (open >= 0)
            e->setSelection(int(open), int(close - open - 1));
        else
            e->setCursorPosition(int(cursor >= 0 ? cursor : text.size()));
    };
    // The reverse of set for a selection; a bare cursor is not written out, so the expected texts
    // carry no '|'.
    auto marked = [](const ui::TEdit* e) {
        QString text = e->text();
        if (e->hasSelectedText()) {
            // The closing bracket goes in first: inserting the opening one first would shift the
            // end by one. For "abcd" with "bc" selected, this gives "abc]d" and then "a[bc]d".
            text.insert(e->selectionStart() + e->selectedText().size(), QLatin1Char(']'));
            text.insert(e->selectionStart(), QLatin1Char('['));
        }
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.edit, QString::fromUtf8(c.before));
        if (c.paste) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(c.typed));
            QTest::keyClick(c.edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            // One key a character, as a keyboard sends them (QTest::keyClicks knows Latin-1 only).
            for (const char32_t ch : QString::fromUtf8(c.typed).toUcs4())
                QTest::sendKeyEvent(QTest::Click, c.edit, Qt::Key_unknown, QString::fromUcs4(&ch, 1), Qt::NoModifier);
        }
        EXPECT_EQ(marked(c.edit).toStdString(), c.after);
        // Checked for each row, refused input included: a character that does not survive the
        // round trip has got into the edit.
        EXPECT_EQ(ui::qs(cp(c.edit->text())), c.edit->text());
    }
}

// ---- Start-up checks -------------------------------------------------------

void writeVersion(const std::string& version) {
    platform::Registry reg;
    // The second argument creates the key when it is absent, so a test that calls this needs no
    // separate step to make it.
    reg.OpenKey("SOFTWARE\\Tavelmo", true);
    reg.WriteString("VersionNumber", version);
}

void installMainProgram() {
    // A failing ASSERT leaves this helper but not the test that called it. The directory has to
    // exist before the file can be written.
    ASSERT_TRUE(win::ForceDirectories("c:\\Tavelmo\\bin"));
    ASSERT_TRUE(win::WriteFileBytes("c:\\Tavelmo\\bin\\TVM.exe", "MZ"));
}

const std::string kDeja = "Tavelmo est d\xE9j\xE0 install\xE9 sur cet ordinateur !";
const std::string kPlusRecente =
    "Le Programme a d\xE9tect\xE9 une version de Tavelmo plus r\xE9"
    "cente sur votre syst\xE8me. Voulez-vous la "
    "remplacer ?";

TEST(StartupChecks, InstalledVersionDecidesTheMessages) {
    const struct {
        const char* name;
        bool key;
        std::optional<std::string> version;
        bool program;
        std::vector<std::string> boxes;
    } cases[] = {
        {"no Tavelmo key", false, std::nullopt, true, {}},
        {"key without VersionNumber", true, std::nullopt, true, {}},
        {"version but no main program", true, "1.0.0.2", false, {}},
        {"same version", true, "1.0.0.1", true, {kDeja}},
        {"older last digit", true, "1.0.0.0", true, {kDeja}},
        {"higher last digit", true, "1.0.0.2", true, {kDeja, kPlusRecente}},
        {"same beginning and more", true, "1.0.0.1a", true, {kDeja, kPlusRecente}},
        {"fewer than 7 characters", true, "2.0", true, {kDeja}},
        {"byte order, not numbers", true, "1.0.0.10", true, {kDeja, kPlusRecente}},
        {"high byte", true, "1.0.0.\xE9", true, {kDeja, kPlusRecente}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row, so that keys and files of one row cannot decide the messages
        // of the next.
        test::TempWorld w;
        // Matters for the row without VersionNumber, where the key must exist but stay empty;
        // writeVersion would create it by itself.
        if (c.key) platform::Registry().OpenKey("SOFTWARE\\Tavelmo", true);
        if (c.version) writeVersion(*c.version);
        if (c.program) installMainProgram();
        // The answers are queued before the app is made, because the boxes come up while it
        // starts. They are used in order: Ok for the first box, Yes for the second. Rows with
        // fewer boxes leave some unused.
        w.messages().queue(MsgResult::Ok);
        w.messages().queue(MsgResult::Yes);  // keep the newer version's replacement going
        InstallerApp app;
        EXPECT_EQ(boxTexts(w), c.boxes);
        for (const auto& m : w.messages().shown()) {
            EXPECT_EQ(m.kind, MsgKind::Warning);
            // The first message merely informs, so it has one button; the second asks whether to
            // replace and needs Yes or No.
            EXPECT_EQ(m.buttons, m.text == kDeja ? MsgButtons::Ok : MsgButtons::YesNo);
        }
        EXPECT_FALSE(app.terminated());
        const std::string label4 = cp(control<QLabel>(app.form1(), "Label4")->text());
        // The caption depends on TVM.exe alone. It changes even in the row with no Tavelmo key,
        // and stays as it was for a version without the program.
        EXPECT_EQ(label4, c.program ? kTvmDetecte : "Nom du serveur:");
    }
}

TEST(StartupChecks, NewerVersionKeptThenQuitConfirmedEndsBeforeTheWindowShows) {
    test::TempWorld w;
    writeVersion("1.0.0.2");
    installMainProgram();
    {
        // The block ends the registry object's life before the app starts.
        platform::Registry reg;
        // The extra Sub level makes start-up remove a key that has a subkey and a value below it,
        // not just an empty one.
        reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo\\Sub", true);
        reg.WriteString("DisplayName", "Tavelmo");
    }
    // Answers in the order of the boxes: Ok to "already installed", No to replacing the newer
    // version, Yes to quitting.
    w.messages().queue(MsgResult::Ok);
    w.messages().queue(MsgResult::No);
    w.messages().queue(MsgResult::Yes);
    InstallerApp app;
    EXPECT_EQ(boxTexts(w), (std::vector<std::string>{kDeja, kPlusRecente, kMsgQuitter}));
    EXPECT_EQ(w.messages().shown()[2].kind, MsgKind::Confirmation);
    EXPECT_TRUE(app.terminated());
    // Termination was requested before the run began, so run() has to return at once with 0 and
    // show neither window.
    EXPECT_EQ(app.run(), 0);
    EXPECT_FALSE(app.form1()->isVisible());
    EXPECT_FALSE(app.form2()->isVisible());
    // The rest of start-up ran all the same.
    EXPECT_FALSE(platform::Registry().KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo"));
    EXPECT_FALSE(lines(control<QPlainTextEdit>(app.form1(), "Memo2")).empty());
    EXPECT_EQ(cp(control<QLabel>(app.form1(), "Label4")->text()), kTvmDetecte);
}

TEST(StartupChecks, NewerVersionKeptButQuitRefusedGoesOn) {
    test::TempWorld w;
    writeVersion("1.0.0.2");
    installMainProgram();
    w.messages().queue(MsgResult::Ok);
    w.messages().queue(MsgResult::No);
    // The same path as in the test before, with the quit question answered No: the third box still
    // appears, but the program is not ended.
    w.messages().queue(MsgResult::No);
    InstallerApp app;
    EXPECT_EQ(w.messages().shown().size(), 3u);
    EXPECT_FALSE(app.terminated());
}

TEST(StartupChecks, EveryStartRemovesLeftoversAndWritesTheNotice) {
    test::TempWorld w;
    ASSERT_TRUE(win::WriteFileBytes("C:\\LL.TXT", "x"));
    // The leading backslash makes no difference to the key meant; the check below names the same
    // key without it.
    platform::Registry().OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo", true);
    InstallerApp app;
    EXPECT_FALSE(win::FileExists("C:\\LL.TXT"));
    EXPECT_FALSE(platform::Registry().KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo"));
    const auto notice = lines(control<QPlainTextEdit>(app.form1(), "Memo2"));
    // Stops the test before notice[0] is read from an empty list.
    ASSERT_FALSE(notice.empty());
    EXPECT_NE(notice[0].find("Tavelmo\xAE"), std::string::npos);
    // Nothing here says that Tavelmo is installed, so the cleaning up and the notice must come
    // without any box.
    EXPECT_TRUE(w.messages().shown().empty());
}

TEST(StartupChecks, ErrorStopsStartUpButNotTheProgram) {
    test::TempWorld w;
    {
        platform::Registry reg;
        reg.OpenKey("SOFTWARE\\Tavelmo", true);
        // Stored as a number where start-up expects a string, which makes reading the value fail.
        reg.WriteValue("VersionNumber", platform::RegValue::dword(1));
    }
    installMainProgram();
    platform::Registry().OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo", true);
    InstallerApp app;
    // The installed message comes before the failure: the value's presence is enough for the first
    // box, and its type matters once the version is read for the comparison. ASSERT because both
    // entries are indexed below.
    ASSERT_EQ(w.messages().shown().size(), 2u);
    EXPECT_EQ(w.messages().shown()[0].text, kDeja);
    EXPECT_EQ(w.messages().shown()[1].kind, MsgKind::Exception);
    EXPECT_EQ(w.messages().shown()[1].text,
              "Type de donn\xE9"
              "es incorrect pour 'VersionNumber'");
    // The remaining steps were skipped; the windows exist and the run goes on.
    EXPECT_TRUE(platform::Registry().KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo"));
    // TVM.exe is present, so a complete start would have changed this caption. The old text shows
    // that the step lies after the failed one.
    EXPECT_EQ(cp(control<QLabel>(app.form1(), "Label4")->text()), "Nom du serveur:");
    EXPECT_TRUE(lines(control<QPlainTextEdit>(app.form1(), "Memo2")).empty());
    EXPECT_FALSE(app.terminated());
    ASSERT_NE(app.fdb(), nullptr);
    // Goes on as the user would: the button of the information window must still bring up the
    // installer window after the failed checks.
    app.form2()->show();
    QTest::mouseClick(control<QPushButton>(app.form2(), "Button1"), Qt::LeftButton);
    EXPECT_TRUE(app.form1()->isVisible());
}

}  // namespace
