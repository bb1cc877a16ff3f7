// The pre-installation driven through the installer window, from the
// information window to its end, on worlds with a medium made by the
// project's package writer.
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
#include "deploy/registry_script.h"
#include "package/package_writer.h"
#include "package/sample_medium.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/registry.h"
#include "shell/application.h"
#include "shell/installer_state.h"
#include "shell/installer_window.h"
#include "shell/tests/shell_support.h"
#include "ui/cp1252.h"

namespace {

using namespace tvm;
using namespace tvm::shell;
using platform::MsgKind;
using platform::MsgResult;
using test::boxTexts;
using test::control;

// The literal is split after \xE9 because a hex escape takes in every hex digit that follows, and
// the next letter, "e", is one. Joining the two parts happens after the escapes are read.
const std::string kTerminee =
    "Installation termin\xE9"
    "e.";
// Ends in a backslash so that the tests can append a bare file name. No split is needed here: the
// "m" after \xE9 is not a hex digit.
const std::string kStartMenu = "C:\\WINDOWS\\Menu D\xE9marrer\\Programmes\\Tavelmo\\";

// The world has drives A, C and D whichever medium is chosen, so "A:\\" and "D:\\" differ only in
// where the installer looks for its packages.
platform::WorldSpec worldWithMedium(const char* medium,
                                    platform::WindowsFlavour windows = platform::WindowsFlavour::Win98) {
    platform::WorldSpec plan;
    plan.mediumFolder = medium;
    plan.computers[0].drives = {'A', 'C', 'D'};
    plan.computers[0].windows = windows;
    return plan;
}

// 2001-02-03 04:05:06 as a DOS date-time.
constexpr int32_t kDate = (21 << 25) | (2 << 21) | (3 << 16) | (4 << 11) | (5 << 5) | 3;

package::MemberData member(const std::string& path, const std::string& content, int32_t attributes = 0x20) {
    package::MemberData m;
    m.entry.path = path;
    // DOS dates count years from 1980 and seconds in steps of two: in kDate, 21 gives 2001 and the
    // final 3 gives 6 seconds.
    m.entry.fileDate = kDate;
    m.entry.attributes = attributes;
    m.content = content;
    return m;
}

// A medium on D: with the suite in two packages.
void writeMedium() {
    const std::string menu = "<WINDIR>\\Menu D\xE9marrer\\Programmes\\Tavelmo\\";
    // The attributes 0x21 of tvm.ini are read-only (0x01) plus the default archive bit (0x20),
    // which lets a test see that unpacking restores them. Both shortcuts are packed as .ln0, the
    // name they have before the installer turns them on.
    ASSERT_TRUE(win::WriteFileBytes(
        "D:\\data.dat",
        package::BuildPackage(
            {member("<TVMDIR>\\bin\\TVM.EXE", "MZ tvm"), member("<TVMDIR>\\bin\\tvm.ini", "[Tavelmo]\r\n", 0x21),
             member("<TVMDIR>\\bin\\tvmserver.exe", "MZ serveur"), member("<INSTALLDIR>\\tvminst.dat", "donnees"),
             member(menu + "Tavelmo.ln0", "lnk"), member(menu + "TVMServeur.ln0", "lnk")})));
    // The file under Modeles is in this second package only, so finding it on C: proves that the
    // run went on past data.dat.
    ASSERT_TRUE(
        win::WriteFileBytes("D:\\data1.dat", package::BuildPackage({member("<TVMDIR>\\Modeles\\eleves.txt", "Nom")})));
}

bool journalHas(const std::string& fragment) {
    for (const auto& l : platform::journalLines("POSTE1"))
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

class Preinstall : public ::testing::Test {
protected:
    void open(const platform::WorldSpec& plan, bool sampleMedium = true) {
        w = std::make_unique<test::TempWorld>(plan);
        if (sampleMedium) {
            ASSERT_TRUE(package::WriteSampleMedium(plan.mediumFolder));
        }
        app = std::make_unique<InstallerApp>();
        f = app->form1();
    }
    // Information window, then the site form saved: the mode choice.
    void toModeChoice() {
        app->form2()->show();
        QTest::mouseClick(app->form2()->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        f->FormActivate(f);
        control<QLineEdit>(f, "ENom")->setText("Ecole Jules Ferry");
        control<QLineEdit>(f, "EAdresse")->setText("3 rue \"Haute\"");
        control<QLineEdit>(f, "EVille")->setText("Lyon");
        control<QLineEdit>(f, "ECode")->setText("69001");
        control<QLineEdit>(f, "ERNE")->setText("0691234AB");
        w->messages().queue(MsgResult::Yes);
        QTest::mouseClick(control<QPushButton>(f, "Button1"), Qt::LeftButton);
        ASSERT_FALSE(control<QToolButton>(f, "SpeedButton6")->isHidden());
        w->messages().clear();
    }
    void chooseSingleWorkstation() {
        test::continueFdbWhenShown(app->fdb());
        QTest::mouseClick(control<QToolButton>(f, "SpeedButton6"), Qt::LeftButton);
    }

    // Declared before app so that it is destroyed after it: the program goes while its world still
    // exists. f only points into app.
    std::unique_ptr<test::TempWorld> w;
    std::unique_ptr<InstallerApp> app;
    TForm1* f = nullptr;
};

TEST_F(Preinstall, SingleWorkstationFromTheFirstWindowToTheEnd) {
    open(worldWithMedium("D:\\"), false);
    writeMedium();
    toModeChoice();
    const std::string before = deploy::ShortDateToday();
    chooseSingleWorkstation();
    const std::string after = deploy::ShortDateToday();

    EXPECT_EQ(boxTexts(*w), std::vector<std::string>{kTerminee});
    EXPECT_EQ(w->messages().shown()[0].kind, MsgKind::Information);
    EXPECT_TRUE(app->terminated());
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(Installer().PreInstallationFaite);
    EXPECT_TRUE(ui::lines(control<QPlainTextEdit>(f, "Memo1")).empty());

    // The suite, with its dates and attributes.
    EXPECT_EQ(win::ReadFileBytes("C:\\Tavelmo\\bin\\TVM.EXE"), "MZ tvm");
    EXPECT_EQ(win::GetFileDosDateTime("C:\\Tavelmo\\bin\\TVM.EXE"), uint32_t(kDate));
    EXPECT_EQ(win::GetFileAttributes("C:\\Tavelmo\\bin\\tvm.ini") & win::FILE_ATTRIBUTE_READONLY,
              win::FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(win::FileExists("C:\\Tavelmo\\Modeles\\eleves.txt"));
    EXPECT_EQ(win::ReadFileBytes("c:\\tvminst.dat"), "donnees");
    // Shortcuts on; the server's shortcut and program gone.
    EXPECT_TRUE(win::FileExists(kStartMenu + "Tavelmo.lnk"));
    EXPECT_FALSE(win::FileExists(kStartMenu + "Tavelmo.ln0"));
    EXPECT_FALSE(win::FileExists(kStartMenu + "TVMServeur.ln0"));
    EXPECT_FALSE(win::FileExists("C:\\Tavelmo\\bin\\tvmserver.exe"));
    EXPECT_TRUE(win::FileExists("c:\\closeServer.dat"));
    EXPECT_TRUE(win::FileExists("c:\\closeServer.ask"));
    EXPECT_EQ(win::ReadFileBytes("c:\\clavy.sys").value_or(""),
              "[TAVELMO]\r\nC:\\TAVELMO\r\n\r\n[PARTAGE]\r\nC:\\TAVELMO\r\n\r\n");
    EXPECT_EQ(win::ReadFileBytes("c:\\listOrdi.dat").value_or(""),
              "[NOM SERVEUR]\r\nMonoPoste\r\n[NOM ORDINATEUR]\r\nMonoPoste\r\n[ATTENTE DEMARRAGE]\r\n3\r\n"
              "[LISTE DES ORDINATEURS DU RESEAU]\r\nMonoPoste\r\n");

    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Tavelmo"));
    EXPECT_EQ(reg.ReadString("MonoPoste"), "True");
    EXPECT_EQ(reg.ReadString("Adress"), "3 rue \"Haute\"");
    EXPECT_EQ(reg.ReadString("VersionNumber"), kInstallerVersion);
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Tavelmo\\Version"));
    const std::string date = reg.ReadString("Date");
    EXPECT_TRUE(date == before || date == after) << date;
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo"));
    EXPECT_EQ(reg.ReadString("DisplayName"), "Tavelmo R\xE9seau");
    EXPECT_NE(win::ReadFileBytes("c:\\TVMREG.~RE").value_or("").find("\"Adress\"=\"3 rue \"Haute\"\"\r\n"),
              std::string::npos);
}

TEST_F(Preinstall, MediumWithoutDataDatStartsItsSetupProgram) {
    open(worldWithMedium("D:\\"), false);
    // SETUP.EXE is the only file put on the medium, since open() was told to write no sample
    // packages.
    ASSERT_TRUE(win::WriteFileBytes("D:\\SETUP.EXE", "MZ"));
    toModeChoice();
    chooseSingleWorkstation();
    EXPECT_EQ(boxTexts(*w), std::vector<std::string>{kTerminee});
    EXPECT_TRUE(journalHas("EXEC D:\\SETUP.EXE"));
    EXPECT_FALSE(Installer().PreInstallationFaite);
    EXPECT_FALSE(win::DirectoryExists("C:\\Tavelmo"));
    // The uninstall entry is written on this path too, although nothing was unpacked and
    // PreInstallationFaite stays false.
    EXPECT_TRUE(platform::Registry().KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo"));
    EXPECT_TRUE(app->terminated());
}

TEST_F(Preinstall, FloppyMediumAsksForTheFirstDisk) {
    open(worldWithMedium("A:\\"));
    toModeChoice();
    w->messages().queue(MsgResult::Yes);
    chooseSingleWorkstation();
    EXPECT_EQ(boxTexts(*w), (std::vector<std::string>{"Ins\xE9rez la disquette 1 dans le lecteur a:", kTerminee}));
    EXPECT_EQ(w->messages().shown()[0].kind, MsgKind::Warning);
    EXPECT_TRUE(win::FileExists("C:\\Tavelmo\\bin\\TVM.exe"));
    EXPECT_TRUE(app->terminated());
}

TEST_F(Preinstall, FloppyRefusedAndQuitConfirmedEndsTheProgramThere) {
    open(worldWithMedium("A:\\"));
    toModeChoice();
    // Answers are taken in the order queued. Queued before toModeChoice(), this No would answer
    // the site form's confirmation, and the save would end as NotConfirmed.
    w->messages().queue(MsgResult::No);   // the disk
    w->messages().queue(MsgResult::Yes);  // the quit question
    chooseSingleWorkstation();
    EXPECT_EQ(boxTexts(*w), (std::vector<std::string>{"Ins\xE9rez la disquette 1 dans le lecteur a:", kMsgQuitter}));
    EXPECT_TRUE(app->terminated());
    EXPECT_FALSE(win::DirectoryExists("C:\\Tavelmo"));
}

TEST_F(Preinstall, NtFamilyWarnsInstallsAndEndsWithoutTheQuitQuestion) {
    open(worldWithMedium("D:\\", platform::WindowsFlavour::WinXP));
    toModeChoice();
    chooseSingleWorkstation();
    EXPECT_EQ(boxTexts(*w),
              (std::vector<std::string>{"Tavelmo n'est pas compatible avec :MICROSOFT WINDOWS XP", kTerminee}));
    // On this path the end may come from a posted event after the click has returned, so events
    // are run until it does. The box count is checked again afterwards: a quit question would make
    // it three.
    ASSERT_TRUE(test::processUntil([&] { return app->terminated(); }));
    EXPECT_EQ(w->messages().shown().size(), 2u);
    EXPECT_FALSE(win::FileExists("c:\\TVMdata.dat"));
}

TEST_F(Preinstall, ClavyThatIsAFolderStopsTheRunInTheErrorBox) {
    open(worldWithMedium("D:\\"));
    // A folder under that name keeps the installer from writing its file there, which forces a
    // failure in the middle of the run.
    ASSERT_TRUE(win::CreateDirectory("c:\\clavy.sys"));
    toModeChoice();
    chooseSingleWorkstation();
    ASSERT_EQ(w->messages().shown().size(), 1u);
    EXPECT_EQ(w->messages().shown()[0].kind, MsgKind::Exception);
    EXPECT_FALSE(app->terminated());
    // listOrdi.dat is written after clavy.sys, so its absence shows that the run stopped at the
    // failure instead of going on.
    EXPECT_FALSE(win::FileExists("c:\\listOrdi.dat"));
    EXPECT_FALSE(Installer().PreInstallationFaite);
}

}  // namespace
