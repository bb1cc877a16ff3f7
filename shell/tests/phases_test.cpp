// The installer window driven as a user does: information window, site form,
// mode choice, network choice, single-workstation choice, quitting.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "auxwin/driver_window.h"
#include "auxwin/information_window.h"
#include "auxwin/server_window.h"
#include "ui/cp1252.h"
#include "ui/widgets.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "shell/installer_window.h"
#include "shell/application.h"
#include "shell/installer_state.h"
#include "shell/tests/shell_support.h"
#include "site/site_form.h"

namespace {

using namespace tvm;
using namespace tvm::shell;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;
using test::boxTexts;
using test::control;
using ui::lines;
using ui::qs;

// Plays the user's path through the installer window phase by phase and checks what is shown,
// asked and written at the stages it reaches. The fixture sets up a test world, build-time
// resources and the installer; continueToSiteForm and saveSiteForm then lead to the site form and
// to the mode choice, where many tests begin. Answers to questions are queued before the action
// that asks them, and the boxes shown are recorded for comparison. The two state flags
// PremiereActivation and FermetureAutorisee link the steps: the first says whether the prefill is
// still to be done, the second whether the window may close without a question.
const char* const kEnregistrerQuestion = site::kMsgInformationsCorrectes;

// Members are initialised in the order they are declared, and that order matters: the world and
// the resources exist before the installer, and f is taken from the installer last. Destruction
// runs the other way, so the installer goes first.
class Phases : public ::testing::Test {
protected:
    test::TempWorld w;
    // The values carry blanks and a closing # on purpose. "  0691234AB  #" has to reach the form
    // as 0691234AB, and " Lyon", which has no #, as Lyon. There is no address here, so that field
    // starts empty.
    platform::ScopedResources res{
        {{"RNE", "  0691234AB  #"}, {"ECOLE", "Ecole Jules Ferry#"}, {"VILLE", " Lyon"}, {"CODE", "69001#"}}};
    std::unique_ptr<InstallerApp> app = std::make_unique<InstallerApp>();
    TForm1* f = app->form1();

    // Phase 1 -> 2: "Continuer" of the information window, then the first activation.
    void continueToSiteForm() {
        app->form2()->show();
        QTest::mouseClick(control<QPushButton>(app->form2(), "Button1"), Qt::LeftButton);
        ASSERT_TRUE(f->isVisible());
        // The direct call makes the prefill happen at a known moment, instead of whenever the
        // window system activates the window.
        f->FormActivate(f);
    }

    // Phase 2 -> 3: fill the empty fields, "Enregistrer", Yes.
    void saveSiteForm() {
        // The address is the one field missing for a valid form, since name, city, postcode and
        // RNE come from the resources. The keys are added to whatever the field holds, so a test
        // that prefills the address would get both texts.
        QTest::keyClicks(control<ui::TEdit>(f, "EAdresse"), "3 rue Haute");
        w.messages().queue(MsgResult::Yes);
        QTest::mouseClick(control<QPushButton>(f, "Button1"), Qt::LeftButton);
        // The hidden form panel is the sign that saving went through; after a refusal or an error
        // it stays visible.
        ASSERT_TRUE(control<QFrame>(f, "Panel2")->isHidden());
    }
};

TEST_F(Phases, InformationWindowFirstThenContinuerOpensTheInstallerWindow) {
    // The global window pointers have to designate the windows of this installer object.
    EXPECT_EQ(auxwin::Form2, app->form2());
    EXPECT_EQ(Form1, f);
    EXPECT_FALSE(f->isVisible());
    app->form2()->show();
    QTest::mouseClick(control<QPushButton>(app->form2(), "Button1"), Qt::LeftButton);
    EXPECT_FALSE(app->form2()->isVisible());
    EXPECT_TRUE(f->isVisible());
    // The window system activates the shown window: the prefill runs once.
    ASSERT_TRUE(test::processUntil([&] { return !Installer().PremiereActivation; }));
    EXPECT_FALSE(app->terminated());
    EXPECT_TRUE(w.messages().shown().empty());
}

TEST_F(Phases, ClosingTheInformationWindowEndsTheProgramWithoutAsking) {
    app->form2()->show();
    app->form2()->close();
    // The installer window has not been opened yet, so closing the first window ends the program,
    // with no question asked.
    EXPECT_TRUE(app->terminated());
    EXPECT_TRUE(w.messages().shown().empty());
    EXPECT_FALSE(f->isVisible());
}

TEST_F(Phases, SiteFormSavedMovesToTheModeChoice) {
    continueToSiteForm();
    // Build-time values arrive trimmed; the rest starts empty.
    EXPECT_EQ(control<ui::TEdit>(f, "ERNE")->text(), "0691234AB");
    EXPECT_EQ(control<ui::TEdit>(f, "ENom")->text(), "Ecole Jules Ferry");
    EXPECT_EQ(control<ui::TEdit>(f, "EVille")->text(), "Lyon");
    EXPECT_EQ(control<ui::TEdit>(f, "ECode")->text(), "69001");
    EXPECT_EQ(control<ui::TEdit>(f, "EAdresse")->text(), "");

    QTest::keyClicks(control<ui::TEdit>(f, "EAdresse"), "3 all");
    // The accented letter is sent as a key event carrying its own text, the UTF-8 bytes C3 A9. The
    // registry check below expects the single byte E9, which shows the conversion to the Windows
    // code page.
    QTest::sendKeyEvent(QTest::Click, control<ui::TEdit>(f, "EAdresse"), Qt::Key_unknown, QString::fromUtf8("\xC3\xA9"),
                        Qt::NoModifier);
    QTest::keyClicks(control<ui::TEdit>(f, "EAdresse"), "e des Tilleuls");
    // Twelve digits are typed and the edit stops at ten, so the registry receives 0478000000.
    QTest::keyClicks(control<ui::TEdit>(f, "Ephone"), "047800000099");  // two more than the edit takes
    w.messages().queue(MsgResult::Yes);
    QTest::mouseClick(control<QPushButton>(f, "Button1"), Qt::LeftButton);

    EXPECT_EQ(boxTexts(w), std::vector<std::string>{kEnregistrerQuestion});
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Tavelmo"));
    EXPECT_EQ(reg.ReadString("Company"), "Ecole Jules Ferry");
    EXPECT_EQ(reg.ReadString("Adress"),
              "3 all\xE9"
              "e des Tilleuls");
    EXPECT_EQ(reg.ReadString("Phone"), "0478000000");
    // The installation folder is not a field typed in this test; saving the form writes it along
    // with the other values.
    EXPECT_EQ(reg.ReadString("Directory"), "c:\\Tavelmo");

    // Phase 3.
    EXPECT_TRUE(control<QFrame>(f, "Panel2")->isHidden());
    EXPECT_FALSE(control<ui::ClickPanel>(f, "Panel3")->isHidden());
    EXPECT_FALSE(control<QToolButton>(f, "SpeedButton5")->isHidden());
    EXPECT_FALSE(control<QToolButton>(f, "SpeedButton6")->isHidden());
    EXPECT_TRUE(control<QToolButton>(f, "SpeedButton1")->isHidden());
    EXPECT_TRUE(control<QToolButton>(f, "SpeedButton2")->isHidden());
    EXPECT_FALSE(control<QPlainTextEdit>(f, "Memo2")->isHidden());
    EXPECT_EQ(lines(control<QPlainTextEdit>(f, "Memo1")).size(), 5u);
    EXPECT_TRUE(control<QLabel>(f, "Label2")->isVisible());

    // The blinking panel and its label both offer the share-tool floppy.
    w.messages().clear();
    QTest::mouseClick(control<ui::ClickPanel>(f, "Panel3"), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(control<ui::ClickLabel>(f, "Label16"), Qt::LeftButton);
    // Two identical entries, one for the click on the panel and one for the click on the label.
    EXPECT_EQ(boxTexts(w), std::vector<std::string>(2, "Ins\xE9rez la disquette dans le lecteur a:"));
}

TEST_F(Phases, SiteFormRefusalsKeepTheForm) {
    continueToSiteForm();
    // City and address empty: one message only.
    control<ui::TEdit>(f, "EVille")->clear();
    QTest::mouseClick(control<QPushButton>(f, "Button1"), Qt::LeftButton);
    EXPECT_EQ(boxTexts(w), std::vector<std::string>{site::kMsgFormulaireIncomplet});
    EXPECT_EQ(w.messages().shown()[0].kind, MsgKind::Warning);

    // An 8-character RNE is refused only after Yes.
    w.messages().clear();
    QTest::keyClicks(control<ui::TEdit>(f, "EVille"), "Lyon");
    QTest::keyClicks(control<ui::TEdit>(f, "EAdresse"), "3 rue Haute");
    // Eight characters, one fewer than the 0691234AB used elsewhere. The order of the two boxes
    // proves that the length is looked at after the user has confirmed.
    control<ui::TEdit>(f, "ERNE")->setText("0691234A");
    w.messages().queue(MsgResult::Yes);
    QTest::mouseClick(control<QPushButton>(f, "Button1"), Qt::LeftButton);
    EXPECT_EQ(boxTexts(w), (std::vector<std::string>{kEnregistrerQuestion, site::kMsgRneNonValide}));
    EXPECT_FALSE(control<QFrame>(f, "Panel2")->isHidden());
    EXPECT_TRUE(control<QToolButton>(f, "SpeedButton5")->isHidden());
    // The key itself must be missing, which is stricter than missing values: a refused form must
    // not even create it.
    EXPECT_FALSE(platform::Registry().KeyExists("SOFTWARE\\Tavelmo"));

    // No to the confirmation writes nothing either.
    w.messages().clear();
    // The extra letter brings the RNE to nine characters, so the answer No is now the one thing
    // that stops the save.
    QTest::keyClick(control<ui::TEdit>(f, "ERNE"), Qt::Key_B);
    w.messages().queue(MsgResult::No);
    QTest::mouseClick(control<QPushButton>(f, "Button1"), Qt::LeftButton);
    EXPECT_EQ(boxTexts(w), std::vector<std::string>{kEnregistrerQuestion});
    EXPECT_FALSE(control<QFrame>(f, "Panel2")->isHidden());
    EXPECT_FALSE(platform::Registry().KeyExists("SOFTWARE\\Tavelmo"));
}

TEST_F(Phases, SaveErrorIsReportedAndTheFormStays) {
    {
        // Directory is stored as a number beforehand, which makes the save fail when it reaches
        // that value. The block ends the Registry object before the installer window is used.
        platform::Registry reg;
        reg.OpenKey("SOFTWARE\\Tavelmo", true);
        reg.WriteValue("Directory", platform::RegValue::dword(1));
    }
    continueToSiteForm();
    QTest::keyClicks(control<ui::TEdit>(f, "EAdresse"), "3 rue Haute");
    w.messages().queue(MsgResult::Yes);
    QTest::mouseClick(control<QPushButton>(f, "Button1"), Qt::LeftButton);
    // Two boxes, the confirmation and then the error, which also means that the prefill did not
    // stumble over the numeric Directory.
    ASSERT_EQ(w.messages().shown().size(), 2u);
    EXPECT_EQ(w.messages().shown()[1].kind, MsgKind::Exception);
    EXPECT_EQ(w.messages().shown()[1].text,
              "Type de donn\xE9"
              "es incorrect pour 'Directory'");
    EXPECT_FALSE(control<QFrame>(f, "Panel2")->isHidden());
    EXPECT_TRUE(control<QToolButton>(f, "SpeedButton5")->isHidden());
    EXPECT_TRUE(control<ui::ClickPanel>(f, "Panel3")->isHidden());
    // The values written before the failure stay.
    platform::Registry reg;
    reg.OpenKeyReadOnly("SOFTWARE\\Tavelmo");
    EXPECT_EQ(reg.ReadString("EMail"), "");
    // The e-mail field was left empty, so reading it as empty proves little; the existence check
    // shows that it was really written before the failure.
    EXPECT_TRUE(reg.ValueExists("EMail"));
}

TEST_F(Phases, PrefillFromTheRegistryAtTheFirstActivationOnly) {
    {
        platform::Registry reg;
        reg.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", true);
        // Registry values take precedence over the build-time ones: the organisation replaces
        // Ecole Jules Ferry, and the postcode below replaces 69001.
        reg.WriteString("RegisteredOrganization", "Coll\xE8ge Victor Hugo");
        reg.OpenKey("SOFTWARE\\Tavelmo", true);
        reg.WriteString("Zip Code", "6900123");  // longer than the edit takes
        reg.WriteString("Fax", "0478000001");
    }
    continueToSiteForm();
    EXPECT_EQ(ui::cp(control<ui::TEdit>(f, "ENom")->text()), "Coll\xE8ge Victor Hugo");
    // All seven characters are kept, because the limit of the edit applies to typing and not to
    // text set by the program.
    EXPECT_EQ(control<ui::TEdit>(f, "ECode")->text(), "6900123");
    EXPECT_EQ(control<ui::TEdit>(f, "Efax")->text(), "0478000001");
    EXPECT_FALSE(Installer().PremiereActivation);

    // Typing cannot make it longer, but the prefilled text is kept whole.
    QTest::keyClicks(control<ui::TEdit>(f, "ECode"), "9");
    EXPECT_EQ(control<ui::TEdit>(f, "ECode")->text(), "6900123");
    control<ui::TEdit>(f, "ENom")->setText("Typed by the user");
    // A second activation must leave the user's text alone. If the prefill ran again, Collège
    // Victor Hugo would come back here.
    f->FormActivate(f);
    EXPECT_EQ(control<ui::TEdit>(f, "ENom")->text(), "Typed by the user");

    saveSiteForm();
    platform::Registry reg;
    reg.OpenKeyReadOnly("SOFTWARE\\Tavelmo");
    // The overlong postcode goes back to the registry whole, so opening and saving the form does
    // not shorten an existing value.
    EXPECT_EQ(reg.ReadString("Zip Code"), "6900123");
}

TEST_F(Phases, PrefillErrorKeepsTheFirstActivationPending) {
    {
        platform::Registry reg;
        reg.OpenKey("SOFTWARE\\Tavelmo", true);
        reg.WriteString("Adress", "1 place de la Mairie");
        // A number where a string is expected makes the prefill fail at Phone. The address, read
        // earlier, is already in its field by then, as checked below.
        reg.WriteValue("Phone", platform::RegValue::dword(5));
    }
    app->form2()->show();
    QTest::mouseClick(control<QPushButton>(app->form2(), "Button1"), Qt::LeftButton);
    f->FormActivate(f);
    ASSERT_EQ(w.messages().shown().size(), 1u);
    EXPECT_EQ(w.messages().shown()[0].kind, MsgKind::Exception);
    EXPECT_EQ(w.messages().shown()[0].text,
              "Type de donn\xE9"
              "es incorrect pour 'Phone'");
    // The flag is cleared when the prefill succeeds, so after an error it is still set and the
    // next activation tries again.
    EXPECT_TRUE(Installer().PremiereActivation);
    EXPECT_EQ(control<ui::TEdit>(f, "EAdresse")->text(), "1 place de la Mairie");

    // Tried again at the next activation; once the value is a string it passes.
    {
        platform::Registry reg;
        reg.OpenKey("SOFTWARE\\Tavelmo", true);
        reg.WriteString("Phone", "0478000000");
    }
    f->FormActivate(f);
    EXPECT_FALSE(Installer().PremiereActivation);
    EXPECT_EQ(control<ui::TEdit>(f, "Ephone")->text(), "0478000000");
}

TEST_F(Phases, NetworkChoiceShowsTheDriverWindowThenAnalyse) {
    continueToSiteForm();
    saveSiteForm();
    w.messages().clear();
    int fdbShown = 0;
    // The handler is installed before the click because the driver window is opened from inside
    // it. The counter then proves that the window appeared exactly once.
    test::continueFdbWhenShown(app->fdb(), &fdbShown);
    QTest::mouseClick(control<QToolButton>(f, "SpeedButton5"), Qt::LeftButton);

    EXPECT_EQ(fdbShown, 1);
    EXPECT_FALSE(app->fdb()->isVisible());
    EXPECT_TRUE(control<ui::ClickPanel>(f, "Panel3")->isHidden());
    EXPECT_TRUE(control<QPlainTextEdit>(f, "Memo2")->isHidden());
    EXPECT_EQ(lines(control<QPlainTextEdit>(f, "Memo1")),
              (std::vector<std::string>{"1) Allumez tous vous ordinateurs qui sont en r\xE9seau.",
                                        "2) Appuyez sur le bouton Analyse"}));
    EXPECT_FALSE(control<QToolButton>(f, "SpeedButton1")->isHidden());
    EXPECT_TRUE(control<QToolButton>(f, "SpeedButton1")->isEnabled());
    EXPECT_TRUE(control<QToolButton>(f, "SpeedButton5")->isHidden());
    EXPECT_TRUE(control<QToolButton>(f, "SpeedButton6")->isHidden());
    // This flag is what separates the two modes from here on; the single-workstation choice sets
    // it to true.
    EXPECT_FALSE(Installer().ModeMonoPoste);
    EXPECT_FALSE(control<QToolButton>(f, "SpeedButton4")->isHidden());
    EXPECT_TRUE(control<QToolButton>(f, "SpeedButton4")->isEnabled());
    EXPECT_TRUE(w.messages().shown().empty());
}

TEST_F(Phases, SingleWorkstationChoiceFillsTheHiddenListsWithMonoPoste) {
    continueToSiteForm();
    saveSiteForm();
    int fdbShown = 0;
    test::continueFdbWhenShown(app->fdb(), &fdbShown);
    QTest::mouseClick(control<QToolButton>(f, "SpeedButton6"), Qt::LeftButton);

    EXPECT_EQ(fdbShown, 1);
    EXPECT_TRUE(Installer().ModeMonoPoste);
    for (const char* hidden :
         {"Panel3", "Memo2", "SpeedButton2", "SpeedButton5", "SpeedButton6", "ComboBox1", "CheckListBox1"})
        EXPECT_TRUE(control(f, hidden)->isHidden()) << hidden;
    // The lists are hidden but not left empty: one ticked computer and a selected server, both
    // called MonoPoste, take the place of the names that an analysis would have found in network
    // mode.
    ASSERT_EQ(control<QListWidget>(f, "CheckListBox1")->count(), 1);
    EXPECT_EQ(control<QListWidget>(f, "CheckListBox1")->item(0)->text(), "MonoPoste");
    EXPECT_EQ(control<QListWidget>(f, "CheckListBox1")->item(0)->checkState(), Qt::Checked);
    ASSERT_EQ(control<QComboBox>(f, "ComboBox1")->count(), 1);
    EXPECT_EQ(control<QComboBox>(f, "ComboBox1")->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>(f, "ComboBox1")->currentText(), "MonoPoste");
}

TEST_F(Phases, AnnulerAnsweredNoChangesNothingYesEndsTheProgram) {
    continueToSiteForm();
    saveSiteForm();
    w.messages().clear();
    w.messages().queue(MsgResult::No);
    QTest::mouseClick(control<QToolButton>(f, "SpeedButton4"), Qt::LeftButton);
    ASSERT_EQ(w.messages().shown().size(), 1u);
    const auto& box = w.messages().shown()[0];
    EXPECT_EQ(box.text, "Etes-vous s\xFBr de vouloir Quitter l'installation ?");
    EXPECT_EQ(box.kind, MsgKind::Confirmation);
    EXPECT_EQ(box.buttons, MsgButtons::YesNo);
    EXPECT_TRUE(f->isVisible());
    // After No the mode buttons are still there, so the user can go on from the same phase.
    EXPECT_FALSE(control<QToolButton>(f, "SpeedButton5")->isHidden());
    EXPECT_FALSE(app->terminated());

    w.messages().queue(MsgResult::Yes);
    f->close();  // the close box asks the same
    // The count goes from one to two, so the close box has asked its own question, and the queued
    // Yes answered it.
    EXPECT_EQ(w.messages().shown().size(), 2u);
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(app->terminated());
}

TEST_F(Phases, AllowedCloseDoesNotAskAndEveryActivationClearsTheFlag) {
    continueToSiteForm();
    Installer().FermetureAutorisee = true;
    f->FormActivate(f);
    // A permission to close does not outlive an activation. Code that wants to close without the
    // question has to set the flag after the last activation.
    EXPECT_FALSE(Installer().FermetureAutorisee);

    Installer().FermetureAutorisee = true;
    f->close();
    EXPECT_TRUE(w.messages().shown().empty());
    // Closing reads the flag without resetting it.
    EXPECT_TRUE(Installer().FermetureAutorisee);
    EXPECT_TRUE(app->terminated());
}

TEST_F(Phases, ActivationRunsWhenTheFocusComesBackFromTheProgramNotFromAnotherOne) {
    continueToSiteForm();
    auto* server = app->finfoServer();
    // Steps that move the focus away from the installer window. What decides the result is the
    // window active just before it comes back: the server window makes the activation run, another
    // program does not, even if the server window was used earlier.
    enum Step { OtherProgram, ServerWindow, ServerWindowClosed };
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool runs;
    } cases[] = {
        {"back from another program", {OtherProgram}, false},
        {"back from the server window", {ServerWindow, ServerWindowClosed}, true},
        {"server window, another program, server window, closed",
         {ServerWindow, OtherProgram, ServerWindow, ServerWindowClosed},
         true},
        {"server window, then another program, then the installer window", {ServerWindow, OtherProgram}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Activations still pending from the previous case are delivered now. Left in the queue,
        // they could clear the flag after it has been set and make a case look as if its
        // activation had run.
        QCoreApplication::processEvents();
        test::activateWindow(f);
        ASSERT_EQ(QApplication::activeWindow(), f);
        // The flag serves as a marker: it is set here, and finding it cleared at the end means
        // that FormActivate ran.
        Installer().FermetureAutorisee = true;
        for (Step step : c.steps) {
            switch (step) {
                // A null window means that no window of this program has the focus, as when the
                // user switches to another one.
                case OtherProgram: test::activateWindow(nullptr); break;
                case ServerWindow:
                    server->show();
                    test::activateWindow(server);
                    break;
                case ServerWindowClosed: server->hide(); break;
            }
        }
        test::activateWindow(f);
        // Every activation that runs clears the flag.
        EXPECT_EQ(!Installer().FermetureAutorisee, c.runs);
        // The last case leaves the server window open, so it is hidden here.
        server->hide();
    }
}

TEST_F(Phases, PanelBlinksEverySecondAlsoWhileHidden) {
    EXPECT_TRUE(control<QTimer>(f, "Timer1")->isActive());
    EXPECT_EQ(control<QTimer>(f, "Timer1")->interval(), 1000);
    EXPECT_FALSE(control<QTimer>(f, "TimerAnalyse")->isActive());
    EXPECT_EQ(control<QTimer>(f, "TimerAnalyse")->interval(), 2000);

    ASSERT_TRUE(control<ui::ClickPanel>(f, "Panel3")->isHidden());
    // Reads the palette again at each call, so that the comparisons see the current colour and not
    // a saved one.
    auto colour = [&] { return control<ui::ClickPanel>(f, "Panel3")->palette().color(QPalette::Window); };
    EXPECT_EQ(colour(), QColor(0, 128, 0));
    // No events are processed between these direct calls, so the real timer cannot slip in a tick.
    // Two calls go from dark green to light green and back.
    f->Timer1Timer(control<QTimer>(f, "Timer1"));
    EXPECT_EQ(colour(), QColor(0, 255, 0));
    f->Timer1Timer(control<QTimer>(f, "Timer1"));
    EXPECT_EQ(colour(), QColor(0, 128, 0));
    // Driven by the timer itself.
    QSignalSpy ticks(control<QTimer>(f, "Timer1"), &QTimer::timeout);
    // Waits for one real tick, due after a second; the long limit leaves room for a slow machine.
    // The colour was dark before, so that tick must make it light.
    ASSERT_TRUE(ticks.wait(60000));
    EXPECT_EQ(colour(), QColor(0, 255, 0));
}

TEST_F(Phases, MotDePasseLogsOffThroughTheQuitConfirmation) {
    continueToSiteForm();
    // The state is arranged by hand, without going through an analysis. SpeedButton2 is disabled
    // so that the test can tell showing the button from enabling it.
    control<QToolButton>(f, "BtnRedem")->show();
    control<QToolButton>(f, "SpeedButton2")->setEnabled(false);

    w.messages().queue(MsgResult::No);  // the quit confirmation cancels the log-off
    f->BtnRedemClick(control<QToolButton>(f, "BtnRedem"));
    // The window has already changed by the time the question is answered: No keeps the program
    // running but does not bring BtnRedem back.
    EXPECT_TRUE(control<QToolButton>(f, "BtnRedem")->isHidden());
    EXPECT_EQ(lines(control<QPlainTextEdit>(f, "Memo1")), std::vector<std::string>{"Appuyez sur le bouton Analyse."});
    EXPECT_FALSE(control<QToolButton>(f, "SpeedButton2")->isHidden());
    EXPECT_FALSE(control<QToolButton>(f, "SpeedButton2")->isEnabled());
    EXPECT_EQ(boxTexts(w), std::vector<std::string>{kMsgQuitter});
    EXPECT_FALSE(app->terminated());

    w.messages().queue(MsgResult::Yes);
    // Called directly, so it does not matter that the first call has hidden the button.
    f->BtnRedemClick(control<QToolButton>(f, "BtnRedem"));
    EXPECT_TRUE(app->terminated());
    bool loggedOff = false;
    // The log-off goes to the journal of the computer running the installer; any line that
    // mentions it is enough.
    for (const auto& l : platform::journalLines(w.session().computerName()))
        loggedOff |= l.find("LOGOFF") != std::string::npos;
    EXPECT_TRUE(loggedOff);
}

TEST(ShareToolFloppy, CopyTriesBothFilesAndReportsEachFailure) {
    platform::WorldSpec plan;
    // This test does not use the fixture because it needs its own medium folder, which has to be
    // part of the plan before the world is created.
    plan.mediumFolder = "C:\\SETUP";
    test::TempWorld w(plan);
    ASSERT_TRUE(win::ForceDirectories("C:\\SETUP"));
    InstallerApp app;
    TForm1* f = app.form1();

    // No: nothing copied.
    ASSERT_TRUE(win::WriteFileBytes("Ouvert.reg", "REGEDIT4\r\n"));
    w.messages().queue(MsgResult::No);
    f->Label16Click(control<ui::ClickLabel>(f, "Label16"));
    EXPECT_EQ(boxTexts(w), std::vector<std::string>{"Ins\xE9rez la disquette dans le lecteur a:"});
    EXPECT_FALSE(win::FileExists("a:\\Ouvert.reg"));

    // PrepC.exe missing, Ouvert.reg present on the medium.
    w.messages().clear();
    w.messages().queue(MsgResult::Yes);
    f->Label16Click(control<ui::ClickLabel>(f, "Label16"));
    const auto shown = w.messages().shown();
    // One question and one error: the missing PrepC.exe is reported, and the copy still goes on to
    // Ouvert.reg.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, MsgKind::Warning);
    EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(shown[1].text, "Erreur de copie sur la disquette");
    EXPECT_EQ(shown[1].kind, MsgKind::Error);
    EXPECT_EQ(shown[1].buttons, MsgButtons::Ok);
    EXPECT_FALSE(win::FileExists("a:\\PrepC.exe"));
    EXPECT_TRUE(win::FileExists("a:\\Ouvert.reg"));

    // Both present: copied over what the floppy holds, no message.
    w.messages().clear();
    ASSERT_TRUE(win::WriteFileBytes("PrepC.exe", "MZ"));
    w.messages().queue(MsgResult::Yes);
    f->Label16Click(control<ui::ClickLabel>(f, "Label16"));
    // The question is the only box, although Ouvert.reg is already on the floppy from the previous
    // round: overwriting it is not reported.
    EXPECT_EQ(w.messages().shown().size(), 1u);
    // The read gives an optional, so a file missing from the floppy would fail this comparison
    // too.
    EXPECT_EQ(win::ReadFileBytes("a:\\PrepC.exe"), std::optional<std::string>("MZ"));
}

}  // namespace
