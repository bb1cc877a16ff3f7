// A network installation driven through the installer window: the computer
// choice, the pre-installation, then "Installation en réseau".
#include <gtest/gtest.h>

#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "auxwin/information_window.h"
#include "package/sample_medium.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "shell/application.h"
#include "shell/installer_state.h"
#include "shell/installer_window.h"
#include "shell/tests/shell_support.h"
#include "ui/cp1252.h"
#include "ui/widgets.h"

namespace {

using namespace tvm;
using namespace tvm::shell;
using platform::MsgKind;
using platform::MsgResult;
using test::boxTexts;
using test::control;

// Takes a network installation from the site form to the end of the program, in a test world of
// four computers whose files, message boxes and journal can be read back. The fixture builds the
// world first and the installer on top of it, and toComputerChoice brings the window to the point
// where the server and the computers are chosen. From there the tests press SpeedButton2 for the
// pre-installation and SpeedButton3 for the network installation, which is refused until the first
// has run. Answers and window handlers are set up before the click that needs them, because the
// click returns after its handler has finished.
const std::string kStartup = "\\WINDOWS\\Menu D\xE9marrer\\Programmes\\D\xE9marrage";

// POSTE1 runs the installer; ETEINT is switched off.
platform::WorldSpec fourComputers(platform::WindowsFlavour windows = platform::WindowsFlavour::Win98) {
    platform::WorldSpec plan;
    plan.mediumFolder = "D:\\";
    // Drive D has to exist on the first computer, since the medium folder set above is its root
    // and open() writes the sample medium there.
    plan.computers[0].drives = {'A', 'C', 'D'};
    plan.computers[0].windows = windows;
    for (const char* name : {"POSTE2", "ETEINT", "POSTE4"}) {
        platform::ComputerSpec c;
        c.name = name;
        // The conversion to std::string makes this a comparison of the text; two const char
        // pointers would be compared by address.
        c.switchedOn = std::string(name) != "ETEINT";
        plan.computers.push_back(c);
    }
    return plan;
}

class NetworkInstall : public ::testing::Test {
protected:
    void open(const platform::WorldSpec& plan) {
        w = std::make_unique<test::TempWorld>(plan);
        ASSERT_TRUE(package::WriteSampleMedium("D:\\"));
        app = std::make_unique<InstallerApp>();
        f = app->form1();
    }
    // Site form saved, network mode chosen, the analysis found four
    // computers (ETEINT was switched off since), POSTE2 chosen as server.
    void toComputerChoice() {
        app->form2()->show();
        QTest::mouseClick(app->form2()->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        f->FormActivate(f);
        control<QLineEdit>(f, "ENom")->setText("Ecole");
        control<QLineEdit>(f, "EAdresse")->setText("1 rue");
        control<QLineEdit>(f, "EVille")->setText("Lyon");
        control<QLineEdit>(f, "ECode")->setText("69001");
        control<QLineEdit>(f, "ERNE")->setText("0691234AB");
        w->messages().queue(MsgResult::Yes);
        QTest::mouseClick(control<QPushButton>(f, "Button1"), Qt::LeftButton);
        test::continueFdbWhenShown(app->fdb());
        QTest::mouseClick(control<QToolButton>(f, "SpeedButton5"), Qt::LeftButton);
        ASSERT_TRUE(win::WriteFileBytes("c:\\liste.dat",
                                        "Serveurs disponibles dans le groupe de travail ECOLE.\r\n\r\n"
                                        "\\\\POSTE1\r\n\\\\POSTE2\r\n\\\\ETEINT\r\n\\\\POSTE4\r\n"
                                        "La commande s'est termin\xE9"
                                        "e correctement.\r\n"));
        f->ListeExist();
        ASSERT_EQ(control<QListWidget>(f, "CheckListBox1")->count(), 4);
        control<QComboBox>(f, "ComboBox1")->setCurrentIndex(1);
        w->messages().clear();
    }

    // Members are destroyed in reverse order, so the installer goes before the world it works in.
    // f is a plain pointer to a window reached through app and must not be used after it.
    std::unique_ptr<test::TempWorld> w;
    std::unique_ptr<InstallerApp> app;
    TForm1* f = nullptr;
};

TEST_F(NetworkInstall, FourComputersOneSwitchedOffThisOneTicked) {
    open(fourComputers());
    toComputerChoice();
    const std::string profile = "\\\\POSTE2\\C\\WINDOWS\\Profiles\\Jean\\Menu D\xE9marrer\\Programmes\\D\xE9marrage";
    ASSERT_TRUE(win::ForceDirectories(profile));
    // POSTE4 is left out of the installation but still gets the shared files.
    control<QListWidget>(f, "CheckListBox1")->item(3)->setCheckState(Qt::Unchecked);
    const std::string unticked = "\\\\POSTE4\\C\\WINDOWS\\Profiles\\Marie\\Menu D\xE9marrer\\Programmes\\D\xE9marrage";
    ASSERT_TRUE(win::ForceDirectories(unticked));

    QTest::mouseClick(control<QToolButton>(f, "SpeedButton2"), Qt::LeftButton);
    EXPECT_EQ(boxTexts(*w), std::vector<std::string>{"Probl\xE8me d'\xE9"
                                                     "criture sur l'ordinateur ETEINT (c\xE2"
                                                     "ble, partage) !"});
    // Phase 8.
    EXPECT_FALSE(control<QToolButton>(f, "SpeedButton3")->isHidden());
    EXPECT_TRUE(control<QToolButton>(f, "SpeedButton3")->isEnabled());
    EXPECT_FALSE(control<QToolButton>(f, "SpeedButton2")->isHidden());
    EXPECT_FALSE(control<QToolButton>(f, "SpeedButton2")->isEnabled());
    EXPECT_EQ(ui::lines(control<QPlainTextEdit>(f, "Memo1")),
              std::vector<std::string>{"Une fois que la pr\xE9-installation est termin\xE9"
                                       "e, appuyez sur le bouton "
                                       "Installation en r\xE9seau."});
    EXPECT_TRUE(Installer().PreInstallationFaite);

    const std::string list =
        "[NOM SERVEUR]\r\nPOSTE2\r\n[NOM ORDINATEUR]\r\n%\r\n[ATTENTE DEMARRAGE]\r\n3\r\n"
        "[LISTE DES ORDINATEURS DU RESEAU]\r\nPOSTE1\r\nPOSTE2\r\nETEINT\r\n";
    auto listOf = [&](const std::string& computer) {
        std::string text = list;
        return text.replace(text.find('%'), 1, computer);
    };
    EXPECT_EQ(win::ReadFileBytes("c:\\listOrdi.dat"), listOf("POSTE1"));
    EXPECT_EQ(win::ReadFileBytes("\\\\POSTE2\\C\\listOrdi.dat"), listOf("POSTE2"));
    EXPECT_FALSE(win::FileExists("\\\\POSTE4\\C\\listOrdi.dat"));
    const auto clavy = win::ReadFileBytes("c:\\clavy.sys");
    for (const char* c : {"POSTE2", "POSTE4"}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(win::ReadFileBytes("\\\\" + std::string(c) + "\\C\\clavy.sys"), clavy);
        EXPECT_TRUE(win::FileExists("\\\\" + std::string(c) + "\\C\\closeServer.dat"));
    }
    EXPECT_TRUE(win::FileExists("c:\\closeServer.dat"));
    EXPECT_FALSE(win::FileExists("c:\\closeServer.ask"));
    EXPECT_FALSE(app->terminated());

    w->messages().clear();
    QTest::mouseClick(control<QToolButton>(f, "SpeedButton3"), Qt::LeftButton);
    EXPECT_TRUE(w->messages().shown().empty());
    for (const char* c : {"POSTE1", "POSTE2", "POSTE4"})
        EXPECT_TRUE(win::FileExists("\\\\" + std::string(c) + "\\C" + kStartup + "\\INITTVM.BAT")) << c;
    EXPECT_TRUE(win::FileExists(profile + "\\INITTVM.BAT"));
    EXPECT_FALSE(win::FileExists(unticked + "\\INITTVM.BAT"));
    EXPECT_FALSE(win::FileExists("c:\\INITTVM.BAT"));
    bool started = false;
    for (const auto& l : platform::journalLines("POSTE1"))
        started |= l.find("EXEC c:\\Tavelmo\\bin\\TVMINST.EXE") != std::string::npos;
    EXPECT_TRUE(started);
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(app->terminated());
}

TEST_F(NetworkInstall, NetworkInstallationRefusedBeforeThePreinstallation) {
    open(fourComputers());
    // With data.dat gone from the medium, the one box expected below is still the refusal.
    ASSERT_TRUE(win::DeleteFile("D:\\data.dat"));
    toComputerChoice();
    // The handler is called directly, because the button is still hidden when no pre-installation
    // has run.
    f->SpeedButton3Click(f);
    EXPECT_EQ(boxTexts(*w), std::vector<std::string>{"La pr\xE9-installation n'est pas encore termin\xE9"
                                                     "e. Veuillez essayer dans un instant."});
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(app->terminated());
}

TEST_F(NetworkInstall, NoServerChosen) {
    open(fourComputers());
    toComputerChoice();
    control<QComboBox>(f, "ComboBox1")->setCurrentIndex(-1);
    QTest::mouseClick(control<QToolButton>(f, "SpeedButton2"), Qt::LeftButton);
    EXPECT_EQ(boxTexts(*w), std::vector<std::string>{"Aucun serveur n'a \xE9t\xE9 s\xE9lectionn\xE9."});
    EXPECT_FALSE(win::FileExists("c:\\clavy.sys"));
    EXPECT_TRUE(control<QToolButton>(f, "SpeedButton2")->isEnabled());
    EXPECT_TRUE(control<QToolButton>(f, "SpeedButton3")->isHidden());
}

TEST_F(NetworkInstall, NtFamilyEndsOnceThePreinstallationHasFinished) {
    open(fourComputers(platform::WindowsFlavour::WinXP));
    toComputerChoice();
    QTest::mouseClick(control<QToolButton>(f, "SpeedButton2"), Qt::LeftButton);
    ASSERT_GE(w->messages().shown().size(), 1u);
    EXPECT_EQ(w->messages().shown().back().text, "Tavelmo n'est pas compatible avec :MICROSOFT WINDOWS XP");
    // The run went to its end; the program ends after it, with no question.
    EXPECT_FALSE(control<QToolButton>(f, "SpeedButton3")->isHidden());
    ASSERT_TRUE(test::processUntil([&] { return app->terminated(); }));
    for (const auto& m : w->messages().shown()) EXPECT_NE(m.text, kMsgQuitter);
}

}  // namespace
