#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy/network_install.h"
#include "deploy/shortcuts.h"
#include "deploy/tests/deploy_support.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/registry.h"

namespace {

using namespace tvm;
using namespace tvm::deploy;
using namespace tvm::deploy::testing;
using platform::MsgKind;

// Has no drive or share in front, so that it can be appended to "\\PC\C" for any computer.
const std::string kStartup = "\\WINDOWS\\Menu D\xE9marrer\\Programmes\\D\xE9marrage";

// Builds the expected script apart from the code under test. Ten lines open it, five check the
// shared files and Verrou, and two close it, which makes 17; network mode adds two server lines
// for 19.
std::string batLines(bool network) {
    std::string text =
        "@echo off\r\n"
        "rem fichier de demarrage de Tavelmo\r\n"
        "rem initialise Tavelmo\r\n"
        "echo Premier demarrage de Tavelmo\r\n"
        "C:\r\n"
        "echo Analyse de la presence des fichiers sur votre ordinateur\r\n"
        "if not exist C:\\Tavelmo\\bin\\GESTA.EXE echo C:\\Tavelmo\\bin\\GESTA.EXE manquant\r\n"
        "if not exist C:\\Tavelmo\\bin\\TVMINST.EXE echo C:\\Tavelmo\\bin\\TVMINST.EXE manquant\r\n"
        "if not exist C:\\Tavelmo\\bin\\TVM.EXE echo C:\\Tavelmo\\bin\\TVM.EXE manquant\r\n"
        "if not exist C:\\Tavelmo\\bin\\Servo.EXE echo C:\\Tavelmo\\bin\\Servo.EXE manquant\r\n";
    if (network)
        text += "if not exist C:\\Tavelmo\\bin\\TVMSERVER.EXE echo C:\\Tavelmo\\bin\\TVMSERVER.EXE manquant\r\n";
    text +=
        "if not exist C:\\Tavelmo\\Shared\\TVM.DLL echo C:\\Tavelmo\\Shared\\TVM.DLL manquant\r\n"
        "if not exist C:\\Tavelmo\\Shared\\TVMDLG.DLL echo C:\\Tavelmo\\Shared\\TVMDLG.DLL manquant\r\n"
        "if not exist C:\\Tavelmo\\Shared\\TVMDLG1.DLL echo C:\\Tavelmo\\Shared\\TVMDLG1.DLL manquant\r\n"
        "if not exist C:\\Tavelmo\\Shared\\TVMINST.DLL echo C:\\Tavelmo\\Shared\\TVMINST.DLL manquant\r\n"
        "if not exist C:\\Tavelmo\\bin\\Verrou.EXE echo C:\\Tavelmo\\bin\\Verrou.EXE manquant\r\n";
    // The server is started after the presence checks and before the closing lines. The closing
    // check for TVMSERVER.EXE is in both forms of the script.
    if (network) text += "C:\\Tavelmo\\bin\\TVMSERVER.EXE\r\n";
    text +=
        "if not exist C:\\Tavelmo\\bin\\TVMSERVER.EXE echo Erreur d'installation\r\n"
        "echo Fin d'analyse.\r\n";
    return text;
}

TEST(InitTvmBat, NineteenLinesInNetworkModeSeventeenAlone) {
    // The two flags have opposite senses: InitTvmBatText takes true for a single workstation,
    // batLines takes true for a network.
    EXPECT_EQ(InitTvmBatText(false), batLines(true));
    EXPECT_EQ(InitTvmBatText(true), batLines(false));
}

// An input that passes the readiness check; tests that need another state change the fields
// afterwards.
NetworkInstallInput ready(network::ComputerSelection s) {
    NetworkInstallInput in;
    in.preInstallationFaite = true;
    in.selection = std::move(s);
    in.computerName = "POSTE1";
    return in;
}

TEST(InstallationReseau, NotReadyShowsOnlyTheMessage) {
    test::TempWorld w(worldOf({"POSTE2"}));
    // Emptied before the run, so that the check for an empty journal at the end speaks of
    // InstallationReseau alone.
    platform::clearJournal("POSTE1");
    int closes = 0;
    NetworkInstallInput in = ready(selection({{"POSTE1", true}, {"POSTE2", true}}, 0));
    in.preInstallationFaite = false;
    EXPECT_EQ(InstallationReseau(in, [&] { ++closes; }), NetworkInstallEnd::NotReady);
    ASSERT_EQ(w.messages().shown().size(), 1u);
    EXPECT_EQ(w.messages().shown()[0].text,
              "La pr\xE9-installation n'est pas encore termin\xE9"
              "e. Veuillez essayer dans un instant.");
    EXPECT_EQ(w.messages().shown()[0].kind, MsgKind::Information);
    // The window must stay open, since the user is asked to try again in a moment.
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(platform::journalLines("POSTE1").empty());
}

// Three separate signs that the pre-installation was done: the flag of this run, the uninstall key
// in the registry, and data.dat on drive A. Each pass sets up just one of them in a new world, so
// none can lean on another.
TEST(InstallationReseau, EachPreconditionIsEnough) {
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        test::TempWorld w;
        NetworkInstallInput in = ready(selection({{"POSTE1", true}}, 0));
        in.preInstallationFaite = which == 0;
        if (which == 1) {
            platform::Registry reg;
            // Opening with creation allowed is enough: the key holds no values, so its mere
            // existence is what counts.
            ASSERT_TRUE(reg.OpenKey(kUninstallKey, true));
        }
        if (which == 2) {
            ASSERT_TRUE(win::WriteFileBytes("A:\\data.dat", "x"));
        }
        int closes = 0;
        EXPECT_EQ(InstallationReseau(in, [&] { ++closes; }), NetworkInstallEnd::Done);
        EXPECT_EQ(closes, 1);
    }
}

TEST(InstallationReseau, StartupFoldersOfEveryComputerAndProfilesOfTickedOnes) {
    auto plan = worldOf({"POSTE2", "ETEINT", "POSTE4"});
    // worldOf adds its names after POSTE1, which is at index 0, so index 2 is ETEINT and index 3
    // is POSTE4.
    plan.computers[2].switchedOn = false;
    plan.computers[3].windows = platform::WindowsFlavour::Win2000;  // its own Windows folder is not used
    test::TempWorld w(plan);
    const std::string poste2 = "\\\\POSTE2\\C\\WINDOWS\\";
    const std::string profileStartup = "\\Menu D\xE9marrer\\Programmes\\D\xE9marrage";
    ASSERT_TRUE(win::ForceDirectories(poste2 + "Profiles\\Jean" + profileStartup));
    // Paul's profile has no Start menu at all, unlike Jean's, so it shows that the copy needs an
    // existing start-up folder there.
    ASSERT_TRUE(win::ForceDirectories(poste2 + "Profiles\\Paul"));
    ASSERT_TRUE(win::ForceDirectories("\\\\POSTE4\\C\\WINDOWS\\Profiles\\Marie" + profileStartup));
    ASSERT_TRUE(win::WriteFileBytes("C:\\TVMINST.ASK", "a"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\TVMINST.DAT", "d"));

    int closes = 0;
    // ETEINT is ticked yet switched off, and the run must still end as Done. POSTE4 is the
    // opposite case: reachable but unticked.
    EXPECT_EQ(InstallationReseau(
                  ready(selection({{"POSTE1", true}, {"POSTE2", true}, {"ETEINT", true}, {"POSTE4", false}}, 1)),
                  [&] { ++closes; }),
              NetworkInstallEnd::Done);
    EXPECT_EQ(closes, 1);
    // POSTE1 is read through its own share like the others. POSTE4 is in the list because ticking
    // matters only for the profile copies, not for the common start-up folder.
    for (const char* c : {"POSTE1", "POSTE2", "POSTE4"})
        EXPECT_EQ(contentOf("\\\\" + std::string(c) + "\\C" + kStartup + "\\INITTVM.BAT"), batLines(true)) << c;
    EXPECT_EQ(contentOf(poste2 + "Profiles\\Jean" + profileStartup + "\\INITTVM.BAT"), batLines(true));
    // No start-up folder is made inside a profile; an unticked computer gets no profile copy.
    EXPECT_FALSE(win::DirectoryExists(poste2 + "Profiles\\Paul\\Menu D\xE9marrer"));
    EXPECT_FALSE(win::FileExists("\\\\POSTE4\\C\\WINDOWS\\Profiles\\Marie" + profileStartup + "\\INITTVM.BAT"));
    // No copy of the script may be left at the root of this computer's drive C.
    EXPECT_FALSE(win::FileExists("c:\\INITTVM.BAT"));
    // The suite's installer is missing: its two files go and the error is shown.
    ASSERT_EQ(w.messages().shown().size(), 1u);
    EXPECT_EQ(w.messages().shown()[0].text, "L'installateur r\xE9seau de Tavelmo n'a pas \xE9t\xE9 trouv\xE9 !");
    EXPECT_EQ(w.messages().shown()[0].kind, MsgKind::Error);
    EXPECT_FALSE(win::FileExists("C:\\TVMINST.ASK"));
    EXPECT_FALSE(win::FileExists("C:\\TVMINST.DAT"));
}

TEST(InstallationReseau, InstallerFoundIsStartedAndItsFilesStay) {
    test::TempWorld w;
    ASSERT_TRUE(win::ForceDirectories("c:\\Tavelmo\\bin"));
    // Two bytes are enough, as the test looks only for the file's presence and for the journal
    // line of its start.
    ASSERT_TRUE(win::WriteFileBytes("c:\\Tavelmo\\bin\\TVMINST.EXE", "MZ"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\TVMINST.DAT", "d"));
    int closes = 0;
    InstallationReseau(ready(selection({{"POSTE1", true}}, 0)), [&] { ++closes; });
    EXPECT_TRUE(w.messages().shown().empty());
    EXPECT_TRUE(win::FileExists("C:\\TVMINST.DAT"));
    EXPECT_EQ(closes, 1);
    bool started = false;
    // The journal also holds the lines of the set-up above, so the start is searched for among all
    // of them.
    for (const auto& l : platform::journalLines("POSTE1"))
        started |= l.find("EXEC c:\\Tavelmo\\bin\\TVMINST.EXE") != std::string::npos;
    EXPECT_TRUE(started);
}

// Each case starts from the registry of one Windows flavour, changes it, and compares the folder
// exactly, letter case included. The case tells the paths apart: a string found comes back
// upper-cased, while a value of the wrong type gives the lower-case "c:\windows".
TEST(NetworkWindowsFolder, FromTheRegistry) {
    struct Case {
        const char* name;
        platform::WindowsFlavour windows;
        std::function<void(platform::RegistryHive&)> change;
        const char* folder;
    };
    const char* cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const Case cases[] = {
        {"Windows 98", platform::WindowsFlavour::Win98, [](platform::RegistryHive&) {}, "C:\\WINDOWS"},
        {"another folder, upper-cased", platform::WindowsFlavour::Win98,
         [&](platform::RegistryHive& h) { h.setValue(cv, "SystemRoot", platform::RegValue::string("d:\\win98")); },
         "D:\\WIN98"},
        {"SystemRoot not a string", platform::WindowsFlavour::Win98,
         [&](platform::RegistryHive& h) { h.setValue(cv, "SystemRoot", platform::RegValue::dword(1)); }, "c:\\windows"},
        {"Windows 2000", platform::WindowsFlavour::Win2000, [](platform::RegistryHive&) {}, "C:\\WINNT"},
        {"NT family without SystemRoot", platform::WindowsFlavour::WinXP,
         [](platform::RegistryHive& h) {
             // The NT family keeps SystemRoot under another key than Windows 98, so the deletion
             // has to be made there. The expected result is then "C:\WINDOWS", not "C:\WINNT".
             h.deleteValue("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot");
         },
         "C:\\WINDOWS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::WorldSpec plan;
        plan.computers[0].windows = c.windows;
        test::TempWorld w(plan);
        // The change goes into the registry file before the lookup; the world is new for each
        // case, so no change reaches the next one.
        ASSERT_TRUE(platform::RegistryFile(w.world().registryFile("POSTE1")).update(c.change));
        EXPECT_EQ(NetworkWindowsFolder(), c.folder);
    }
}

TEST(Shortcuts, UninstallEntryAndTheFiveShortcuts) {
    test::TempWorld w;
    const std::string folder = "C:\\WIN\\Menu D\xE9marrer\\Programmes\\Tavelmo\\";
    ASSERT_TRUE(win::ForceDirectories(folder));
    ASSERT_TRUE(win::ForceDirectories("c:\\tavelmo\\bin"));
    ASSERT_TRUE(win::WriteFileBytes("c:\\tavelmo\\bin\\tvmserver.exe", "MZ"));
    for (const char* name : {"Tavelmo", "D\xE9sinstallation TVM", "Utilitaire fichiers"})
        ASSERT_TRUE(win::WriteFileBytes(folder + name + ".ln0", name));
    ASSERT_TRUE(win::WriteFileBytes(folder + "Utilitaire fichiers.lnk", "ancien"));

    InscriptionDesinstallation();
    ActivationRaccourcis("C:\\WIN");
    EXPECT_EQ(contentOf(folder + "Tavelmo.lnk"), "Tavelmo");
    EXPECT_EQ(contentOf(folder + "D\xE9sinstallation TVM.lnk"), "D\xE9sinstallation TVM");
    // An earlier ".lnk" stays, and the dormant one beside it.
    EXPECT_EQ(contentOf(folder + "Utilitaire fichiers.lnk"), "ancien");
    EXPECT_TRUE(win::FileExists(folder + "Utilitaire fichiers.ln0"));
    EXPECT_FALSE(win::FileExists(folder + "Utilitaire d'installation.lnk"));
    // Without the dormant server shortcut the server program stays.
    EXPECT_TRUE(win::FileExists("c:\\tavelmo\\bin\\tvmserver.exe"));
    ASSERT_TRUE(win::WriteFileBytes(folder + "TVMServeur.ln0", "s"));
    ActivationRaccourcis("C:\\WIN");
    EXPECT_FALSE(win::FileExists("c:\\tavelmo\\bin\\tvmserver.exe"));
    EXPECT_FALSE(win::FileExists(folder + "TVMServeur.ln0"));
    EXPECT_FALSE(win::FileExists(folder + "TVMServeur.lnk"));

    platform::Registry reg;
    // The key by its full name: the start-up removes the same one.
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo"));
    EXPECT_EQ(reg.ReadString("DisplayName"), "Tavelmo R\xE9seau");
    EXPECT_EQ(reg.ReadString("UninstallString"),
              "\"c:\\tavelmo\\bin\\TVMINST\" \"/uninstall\" \"c:\\tavelmo\\tvminst.dat\"");
}

}  // namespace
