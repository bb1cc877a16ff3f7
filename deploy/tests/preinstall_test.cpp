// The pre-installation on worlds: both modes, the medium variants, the faults
// that stop it and those it absorbs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "deploy/preinstall.h"
#include "deploy/registry_script.h"
#include "deploy/tests/deploy_support.h"
#include "deploy/workstation_files.h"
#include "package/package_writer.h"
#include "package/sample_medium.h"
#include "package/system_folders.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/registry.h"

namespace {

using namespace tvm;
using namespace tvm::deploy;
using namespace tvm::deploy::testing;
using platform::MsgKind;
using platform::MsgResult;

// 2001-02-03 04:05:06 as a DOS date-time.
constexpr int32_t kDate = (21 << 25) | (2 << 21) | (3 << 16) | (4 << 11) | (5 << 5) | 3;

package::MemberData member(const std::string& path, const std::string& content, int32_t attributes = 0x20) {
    package::MemberData m;
    m.entry.path = path;
    // One fixed date for every member lets a test prove that expansion restores the stored date.
    // The packed fields read back as 1980 + 21 = 2001, month 2, day 3, 4 h, 5 min and 3 two-second
    // units, so 6 s.
    m.entry.fileDate = kDate;
    m.entry.attributes = attributes;
    m.content = content;
    return m;
}

// Plays data.dat. The tests rely on these exact paths and contents: TVM.EXE must land under
// c:\tavelmo\bin, tvminst.dat must also reach the root of C:, and tvmserver.exe must be gone after
// a single-workstation run.
std::string suitePackage() {
    return package::BuildPackage({member("<TVMDIR>\\bin\\TVM.EXE", "MZ tvm"),
                                  member("<TVMDIR>\\tvminst.dat", "donnees d'installation"),
                                  member("<TVMDIR>\\bin\\tvmserver.exe", "MZ serveur")});
}

// Plays data1.dat. Its one member sits in a folder that suitePackage() does not use, so the
// presence of eleves.txt tells by itself whether the second package was expanded.
std::string extraPackage() { return package::BuildPackage({member("<TVMDIR>\\Modeles\\eleves.txt", "Nom")}); }

// The window's part, recorded.
struct Window {
    // Hook names in the order they were called. Tests mostly compare the whole list, so an extra,
    // missing or misplaced call fails as well.
    std::vector<std::string> calls;
    // The answer askToClose gives: true ends the run, false leaves the window open and the search
    // for the package goes on.
    bool closesWhenAsked = false;
    // The hooks capture this, so the Window must stay in place and outlive the run that uses them;
    // each test keeps it as a local variable for that reason.
    PreinstallWindow hooks() {
        PreinstallWindow h;
        h.askToClose = [this] {
            calls.push_back("askToClose");
            return closesWhenAsked;
        };
        h.closeWithoutAsking = [this] { calls.push_back("closeWithoutAsking"); };
        h.packageFound = [this] { calls.push_back("packageFound"); };
        h.endProgramAfterRun = [this] { calls.push_back("endProgramAfterRun"); };
        h.clearInstructions = [this] { calls.push_back("clearInstructions"); };
        h.offerNetworkInstallation = [this] { calls.push_back("offerNetworkInstallation"); };
        return h;
    }
};

// Needs a plan with at least one computer, because it sets the drives of computers[0], the one the
// installer runs on. Both A: and D: are given, so the same plan serves floppy and non-floppy
// media.
platform::WorldSpec mediumOn(platform::WorldSpec plan, const char* medium) {
    plan.mediumFolder = medium;
    plan.computers[0].drives = {'A', 'C', 'D'};
    return plan;
}

PreinstallInput inputFor(bool monoPoste, network::ComputerSelection s) {
    PreinstallInput in;
    in.monoPoste = monoPoste;
    in.selection = std::move(s);
    in.identity = {"Ecole", "1 rue", "Lyon", "69001", "0691234AB", "", "", ""};
    in.version = "1.0.0.1";
    // Must match the first computer of the world: the tests look for local effects in the journal
    // of POSTE1.
    in.computerName = "POSTE1";
    in.windowsDir = "C:\\WINDOWS";
    // A fixed date keeps the run independent of the clock.
    in.date = [] { return "16/12/2026"; };
    return in;
}

// The selection holds the single name "MonoPoste" at index 0, which is also the server. That name,
// not POSTE1, is what ends up in listOrdi.dat.
PreinstallInput monoPoste() { return inputFor(true, selection({{"MonoPoste", true}}, 0)); }

// Builds the exact bytes expected in a listOrdi.dat. Every line ends in CRLF, the last one too,
// and the names keep the order of the selection: with {"A", "B"} the text ends in "A\r\nB\r\n".
std::string listOrdi(const std::string& server, const std::string& computer, std::vector<std::string> names) {
    std::string text = "[NOM SERVEUR]\r\n" + server + "\r\n[NOM ORDINATEUR]\r\n" + computer +
                       "\r\n[ATTENTE DEMARRAGE]\r\n3\r\n[LISTE DES ORDINATEURS DU RESEAU]\r\n";
    for (const auto& n : names) text += n + "\r\n";
    return text;
}

// Looks for the fragment inside each line, with case mattering, so a path must be spelled as the
// journal has it, such as C:\clavy.sys and not c:\clavy.sys.
bool journalHas(const std::string& computer, const std::string& fragment) {
    const auto lines = platform::journalLines(computer);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

// Index -1 means that no server was picked. A ticked computer does not make up for it: the run
// must stop before its first write and before any call to the window.
TEST(PreInstallation, NoServerChosenWritesNothing) {
    test::TempWorld w(mediumOn({}, "D:\\"));
    Window window;
    EXPECT_EQ(PreInstallation(inputFor(false, selection({{"POSTE1", true}}, -1)), window.hooks()),
              PreinstallEnd::NoServer);
    ASSERT_EQ(w.messages().shown().size(), 1u);
    EXPECT_EQ(w.messages().shown()[0].text, "Aucun serveur n'a \xE9t\xE9 s\xE9lectionn\xE9.");
    EXPECT_EQ(w.messages().shown()[0].kind, MsgKind::Warning);
    EXPECT_TRUE(platform::journalLines("POSTE1").empty());
    EXPECT_TRUE(window.calls.empty());
}

TEST(PreInstallation, SingleWorkstationWritesOnlyHereAndEndsTheInstaller) {
    test::TempWorld w(mediumOn(worldOf({"POSTE2"}), "D:\\"));
    ASSERT_TRUE(win::WriteFileBytes("D:\\data.dat", suitePackage()));
    ASSERT_TRUE(win::WriteFileBytes("D:\\data1.dat", extraPackage()));
    ASSERT_TRUE(win::ForceDirectories("C:\\WINDOWS\\Menu D\xE9marrer\\Programmes\\Tavelmo"));
    // Two disabled shortcuts with different fates: Tavelmo.ln0 must become Tavelmo.lnk, while
    // TVMServeur.ln0 must be deleted, since a single workstation keeps no server program.
    ASSERT_TRUE(win::WriteFileBytes("C:\\WINDOWS\\Menu D\xE9marrer\\Programmes\\Tavelmo\\Tavelmo.ln0", "lnk"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\WINDOWS\\Menu D\xE9marrer\\Programmes\\Tavelmo\\TVMServeur.ln0", "lnk"));
    // Cleared after the preparation, so that the journal checks below see only what the run itself
    // did.
    platform::clearJournal("POSTE1");
    platform::clearJournal("POSTE2");

    Window window;
    EXPECT_EQ(PreInstallation(monoPoste(), window.hooks()), PreinstallEnd::Completed);

    // Single-workstation mode closes the window itself at the end and never calls
    // offerNetworkInstallation, which is the ending of the network mode.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"packageFound", "clearInstructions", "closeWithoutAsking"}));
    ASSERT_EQ(w.messages().shown().size(), 1u);
    EXPECT_EQ(w.messages().shown()[0].text,
              "Installation termin\xE9"
              "e.");
    EXPECT_EQ(w.messages().shown()[0].kind, MsgKind::Information);

    EXPECT_EQ(contentOf("c:\\listOrdi.dat"), listOrdi("MonoPoste", "MonoPoste", {"MonoPoste"}));
    EXPECT_EQ(contentOf(kClavyPath), "[TAVELMO]\r\nC:\\TAVELMO\r\n\r\n[PARTAGE]\r\nC:\\TAVELMO\r\n\r\n");
    EXPECT_EQ(contentOf(kCloseServerDat), "");
    EXPECT_EQ(contentOf(kCloseServerAsk), "");
    EXPECT_EQ(contentOf("c:\\tavelmo\\bin\\TVM.EXE"), "MZ tvm");
    EXPECT_EQ(win::GetFileDosDateTime("c:\\tavelmo\\bin\\TVM.EXE"), uint32_t(kDate));
    // The package puts this file under the installation folder; finding it in the root of C: shows
    // that the run copied it there after the expansion.
    EXPECT_EQ(contentOf("c:\\tvminst.dat"), "donnees d'installation");
    EXPECT_EQ(contentOf("c:\\tavelmo\\Modeles\\eleves.txt"), "Nom");
    // The server shortcut and program go; the other shortcut is turned on.
    EXPECT_FALSE(win::FileExists("c:\\tavelmo\\bin\\tvmserver.exe"));
    EXPECT_TRUE(win::FileExists("C:\\WINDOWS\\Menu D\xE9marrer\\Programmes\\Tavelmo\\Tavelmo.lnk"));
    EXPECT_FALSE(win::FileExists("C:\\WINDOWS\\Menu D\xE9marrer\\Programmes\\Tavelmo\\TVMServeur.ln0"));
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo"));
    EXPECT_EQ(reg.ReadString("DisplayName"), "Tavelmo R\xE9seau");
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Tavelmo"));
    // The mode is stored as the text "True", not as a number, so a reader of this value has to
    // compare strings.
    EXPECT_EQ(reg.ReadString("MonoPoste"), "True");
    // Ten characters are the eight of REGEDIT4 plus CR and LF, which makes this a check that the
    // signature stands alone on the first line.
    EXPECT_EQ(contentOf(kRegistryScriptPath).substr(0, 10), "REGEDIT4\r\n");
    // Nothing went to the other computer.
    EXPECT_TRUE(platform::journalLines("POSTE2").empty());
    EXPECT_TRUE(journalHas("POSTE1", "CREATE C:\\clavy.sys"));
    EXPECT_TRUE(journalHas("POSTE1", "REGSET"));
}

TEST(PreInstallation, NetworkWritesTheListsAndDistributesTheFiles) {
    // ÉCOLE-SALLE-B12: fifteen characters with an accent.
    auto plan = mediumOn(worldOf({"POSTE2", "ETEINT",
                                  "\xC9"
                                  "COLE-SALLE-B12",
                                  "LIBRE"}),
                         "D:\\");
    // worldOf puts POSTE1 at index 0 ahead of the names given, so index 2 is ETEINT.
    plan.computers[2].switchedOn = false;
    test::TempWorld w(plan);
    ASSERT_TRUE(package::WriteSampleMedium("D:\\"));
    // LIBRE is on the network but will not be ticked. An old list is planted there to show that
    // the run leaves it alone, although the computer still receives the other files.
    ASSERT_TRUE(win::WriteFileBytes("\\\\LIBRE\\C\\listOrdi.dat", "ancienne liste"));
    for (const char* c : {"POSTE1", "POSTE2",
                          "\xC9"
                          "COLE-SALLE-B12",
                          "LIBRE"})
        platform::clearJournal(c);

    // The literal is split after the escape because a hexadecimal escape takes every hex digit
    // that follows: written in one piece, the C of COLE would be read as part of the character
    // code.
    const std::string accented =
        "\xC9"
        "COLE-SALLE-B12";
    // Server index 1 is POSTE2, so the server differs from POSTE1, where the run takes place. This
    // would reveal a mix-up between the server's name and the local computer's name in the lists.
    auto in = inputFor(
        false,
        selection({{"POSTE1", true}, {"POSTE2", true}, {"ETEINT", true}, {accented.c_str(), true}, {"LIBRE", false}},
                  1));
    Window window;
    EXPECT_EQ(PreInstallation(in, window.hooks()), PreinstallEnd::Completed);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"packageFound", "offerNetworkInstallation"}));

    // One box: the switched-off computer.
    ASSERT_EQ(w.messages().shown().size(), 1u);
    EXPECT_EQ(w.messages().shown()[0].text,
              "Probl\xE8me d'\xE9"
              "criture sur l'ordinateur ETEINT (c\xE2"
              "ble, partage) !");
    EXPECT_EQ(w.messages().shown()[0].kind, MsgKind::Error);

    // ETEINT stays in the expected lists although it could not be written to: the lists follow the
    // ticks, not what was reachable. LIBRE is absent because it is not ticked.
    const std::vector<std::string> ticked = {"POSTE1", "POSTE2", "ETEINT", accented};
    // This computer is ticked: its own list was replaced through its share.
    EXPECT_EQ(contentOf("c:\\listOrdi.dat"), listOrdi("POSTE2", "POSTE1", ticked));
    EXPECT_EQ(contentOf("\\\\POSTE2\\C\\listOrdi.dat"), listOrdi("POSTE2", "POSTE2", ticked));
    EXPECT_EQ(contentOf("\\\\" + accented + "\\C\\listOrdi.dat"), listOrdi("POSTE2", accented, ticked));
    EXPECT_EQ(contentOf("\\\\LIBRE\\C\\listOrdi.dat"), "ancienne liste");
    const std::string clavy = contentOf(kClavyPath);
    // LIBRE belongs here even though it is not ticked: clavy.sys and closeServer.dat go to every
    // computer of the selection, and only the list depends on the tick.
    for (const std::string& c : {std::string("POSTE2"), accented, std::string("LIBRE")}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(contentOf("\\\\" + c + "\\C\\clavy.sys"), clavy);
        EXPECT_EQ(contentOf("\\\\" + c + "\\C\\closeServer.dat"), "");
        // In network mode the .ask file is just the local source: it is copied to the others under
        // the name closeServer.dat and then deleted here, so it must remain nowhere.
        EXPECT_FALSE(win::FileExists("\\\\" + c + "\\C\\closeServer.ask"));
    }
    EXPECT_EQ(contentOf(kCloseServerDat), "");
    EXPECT_FALSE(win::FileExists(kCloseServerAsk));
    EXPECT_TRUE(win::FileExists("c:\\tavelmo\\bin\\TVM.exe"));
    // Checked in the world's own folder, because the share of a switched-off computer cannot be
    // reached and would look empty in either case.
    EXPECT_FALSE(std::filesystem::exists(w.world().driveFolder("ETEINT", 'C') / "clavy.sys"));
    // Nothing but these files changed on the other computers.
    for (const auto& l : platform::journalLines("LIBRE")) {
        const bool expected =
            l.find("clavy.sys") != std::string::npos || l.find("closeServer.dat") != std::string::npos;
        EXPECT_TRUE(expected) << l;
    }
}

TEST(PreInstallation, MediumVariants) {
    struct Case {
        const char* name;
        const char* medium;
        bool dataDat, data1Dat, setupExe;
        // Replies queued for the boxes, in order. The closing information box needs none, so a
        // case may list fewer answers than boxes.
        std::vector<MsgResult> answers;
        std::vector<std::string> boxes;  // texts, in order
        std::vector<std::string> calls;
        PreinstallEnd end;
    };
    const std::string floppy = "Ins\xE9rez la disquette 1 dans le lecteur a:";
    const std::string notFound =
        "D:\\setup.exe non trouv\xE9 ! R\xE9"
        "essayez ?";
    const std::string done =
        "Installation termin\xE9"
        "e.";
    const Case cases[] = {
        {"data.dat and data1.dat",
         "D:\\",
         true,
         true,
         false,
         {},
         {done},
         {"packageFound", "clearInstructions", "closeWithoutAsking"},
         PreinstallEnd::Completed},
        {"SETUP.EXE only",
         "D:\\",
         false,
         false,
         true,
         {},
         {done},
         {"clearInstructions", "closeWithoutAsking"},
         PreinstallEnd::Completed},
        {"data1.dat alone is never expanded",
         "D:\\",
         false,
         true,
         true,
         {},
         {done},
         {"clearInstructions", "closeWithoutAsking"},
         PreinstallEnd::Completed},
        {"nothing, retry then give up",
         "D:\\",
         false,
         false,
         false,
         {MsgResult::Yes, MsgResult::No},
         {notFound, notFound},
         {"closeWithoutAsking"},
         PreinstallEnd::WindowClosed},
        {"floppy, Yes",
         "A:\\",
         true,
         false,
         false,
         {MsgResult::Yes},
         {floppy, done},
         {"packageFound", "clearInstructions", "closeWithoutAsking"},
         PreinstallEnd::Completed},
        // Windows reports the current folder with a capital drive letter.
        {"floppy spelled a:\\, Yes",
         "a:\\",
         true,
         false,
         false,
         {MsgResult::Yes},
         {floppy, done},
         {"packageFound", "clearInstructions", "closeWithoutAsking"},
         PreinstallEnd::Completed},
        // No brings the quit question; the window stays, so the search goes on.
        {"floppy, No then the window stays",
         "A:\\",
         true,
         false,
         false,
         {MsgResult::No},
         {floppy, done},
         {"askToClose", "packageFound", "clearInstructions", "closeWithoutAsking"},
         PreinstallEnd::Completed},
        {"floppy prompt on every pass",
         "A:\\",
         false,
         false,
         false,
         {MsgResult::Yes, MsgResult::Yes, MsgResult::Yes, MsgResult::No},
         {floppy,
          "A:\\setup.exe non trouv\xE9 ! R\xE9"
          "essayez ?",
          floppy,
          "A:\\setup.exe non trouv\xE9 ! R\xE9"
          "essayez ?"},
         {"closeWithoutAsking"},
         PreinstallEnd::WindowClosed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so no file, journal line or queued answer carries over to the
        // next.
        test::TempWorld w(mediumOn({}, c.medium));
        const std::string folder = c.medium;
        if (c.dataDat) {
            ASSERT_TRUE(win::WriteFileBytes(folder + "data.dat", suitePackage()));
        }
        if (c.data1Dat) {
            ASSERT_TRUE(win::WriteFileBytes(folder + "data1.dat", extraPackage()));
        }
        if (c.setupExe) {
            ASSERT_TRUE(win::WriteFileBytes(folder + "SETUP.EXE", "MZ"));
        }
        for (MsgResult a : c.answers) w.messages().queue(a);
        Window window;
        EXPECT_EQ(PreInstallation(monoPoste(), window.hooks()), c.end);
        std::vector<std::string> boxes;
        for (const auto& m : w.messages().shown()) boxes.push_back(m.text);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(window.calls, c.calls);
        EXPECT_EQ(win::FileExists("c:\\tavelmo\\bin\\TVM.EXE"), c.dataDat);
        // data1.dat counts only beside data.dat. Alone on the medium it is ignored and the search
        // falls through to SETUP.EXE.
        EXPECT_EQ(win::FileExists("c:\\tavelmo\\Modeles\\eleves.txt"), c.dataDat && c.data1Dat);
        EXPECT_EQ(journalHas("POSTE1", "EXEC " + folder + "SETUP.EXE"), !c.dataDat && c.setupExe);
    }
}

TEST(PreInstallation, FloppyNoAndQuitConfirmedEndsAtOnce) {
    test::TempWorld w(mediumOn({}, "A:\\"));
    ASSERT_TRUE(win::WriteFileBytes("A:\\data.dat", suitePackage()));
    w.messages().queue(MsgResult::No);
    Window window;
    // The counterpart of the "floppy, No then the window stays" case: here the quit question is
    // confirmed, so the run returns at once and must not call closeWithoutAsking on top.
    window.closesWhenAsked = true;
    EXPECT_EQ(PreInstallation(monoPoste(), window.hooks()), PreinstallEnd::WindowClosed);
    EXPECT_EQ(window.calls, std::vector<std::string>{"askToClose"});
    EXPECT_FALSE(win::FileExists("c:\\tavelmo\\bin\\TVM.EXE"));
    // What came before the search stays.
    EXPECT_TRUE(win::FileExists(kClavyPath));
}

TEST(PreInstallation, PackageWithoutTrailerIsSkippedSilentlyAndData1StillExpands) {
    test::TempWorld w(mediumOn({}, "D:\\"));
    std::string damaged = suitePackage();
    // Only the last byte changes, so the members and the catalogue are intact and the refusal can
    // come from the trailer alone.
    damaged.back() = '5';
    ASSERT_TRUE(win::WriteFileBytes("D:\\data.dat", damaged));
    ASSERT_TRUE(win::WriteFileBytes("D:\\data1.dat", extraPackage()));
    Window window;
    EXPECT_EQ(PreInstallation(monoPoste(), window.hooks()), PreinstallEnd::Completed);
    // packageFound is called as soon as data.dat exists, before its content is checked, so a
    // refused package still triggers it.
    EXPECT_EQ(window.calls.front(), "packageFound");
    EXPECT_FALSE(win::FileExists("c:\\tavelmo\\bin\\TVM.EXE"));
    // The second package depends on data.dat being present, not on its having been expanded.
    EXPECT_TRUE(win::FileExists("c:\\tavelmo\\Modeles\\eleves.txt"));
    EXPECT_EQ(w.messages().shown().size(), 1u);  // "Installation terminée." only
}

TEST(PreInstallation, DamagedCatalogueStopsTheRunWithTheEnginesError) {
    test::TempWorld w(mediumOn({}, "D:\\"));
    // Keeps a valid ending, so unlike the package of the previous test it passes the trailer check
    // and is not skipped; the failure then comes from reading the catalogue.
    ASSERT_TRUE(win::WriteFileBytes("D:\\data.dat", "00000012" + std::string(40, '\x7F') + "654"));
    Window window;
    EXPECT_THROW(PreInstallation(monoPoste(), window.hooks()), TvmError);
    EXPECT_EQ(window.calls, std::vector<std::string>{"packageFound"});
    // The error leaves PreInstallation as an exception with no box shown, so telling the user is
    // up to the caller.
    EXPECT_TRUE(w.messages().shown().empty());
}

TEST(PreInstallation, NtFamilyWarnsAndEndsTheProgramAfterTheRun) {
    platform::WorldSpec plan = mediumOn({}, "D:\\");
    plan.computers[0].windows = platform::WindowsFlavour::WinXP;
    test::TempWorld w(plan);
    ASSERT_TRUE(win::WriteFileBytes("D:\\data.dat", suitePackage()));
    ASSERT_TRUE(win::WriteFileBytes("D:\\data1.dat", extraPackage()));
    // The journal as it was when each box opened.
    struct JournalAtEachBox : platform::ScriptedMessages {
        // Takes the journal before handing the box on, so journals[i] is the state at the moment
        // shown()[i] opened.
        MsgResult show(MsgKind kind, const std::string& text, platform::MsgButtons buttons) override {
            journals.push_back(platform::journalLines("POSTE1"));
            return ScriptedMessages::show(kind, text, buttons);
        }
        std::vector<std::vector<std::string>> journals;
    };
    auto boxes = std::make_shared<JournalAtEachBox>();
    // This service replaces the one the world installed, so the checks below read boxes and not
    // w.messages(). The previous one is put back so that later boxes do not end up here.
    const auto previous = platform::currentMessageService();
    platform::installMessageService(boxes);
    Window window;
    EXPECT_EQ(PreInstallation(monoPoste(), window.hooks()), PreinstallEnd::Completed);
    platform::installMessageService(previous);
    // Compared with an ordinary run, endProgramAfterRun comes in addition, straight after
    // packageFound and before anything is expanded.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"packageFound", "endProgramAfterRun", "clearInstructions",
                                                      "closeWithoutAsking"}));
    ASSERT_EQ(boxes->shown().size(), 2u);
    EXPECT_EQ(boxes->shown()[0].text, "Tavelmo n'est pas compatible avec :MICROSOFT WINDOWS XP");
    EXPECT_EQ(boxes->shown()[0].kind, MsgKind::Warning);
    // The warning opens before the package is copied or examined.
    for (const auto& line : boxes->journals[0]) EXPECT_EQ(line.find("TVMdata"), std::string::npos) << line;
    // Expanded through local copies that are gone again.
    EXPECT_TRUE(win::FileExists("c:\\tavelmo\\bin\\TVM.EXE"));
    EXPECT_TRUE(win::FileExists("c:\\tavelmo\\Modeles\\eleves.txt"));
    EXPECT_FALSE(win::FileExists("c:\\TVMdata.dat"));
    EXPECT_FALSE(win::FileExists("c:\\TVMdata1.dat"));
    EXPECT_TRUE(journalHas("POSTE1", "COPY D:\\data.dat -> C:\\TVMdata.dat"));
}

TEST(PreInstallation, ClavyThatCannotBeWrittenStopsEverything) {
    test::TempWorld w(mediumOn({}, "D:\\"));
    ASSERT_TRUE(win::WriteFileBytes("D:\\data.dat", suitePackage()));
    // A folder bearing the file's name makes the write fail with an input/output error, with no
    // need for special rights.
    ASSERT_TRUE(win::CreateDirectory(kClavyPath));
    platform::clearJournal("POSTE1");
    Window window;
    EXPECT_THROW(PreInstallation(monoPoste(), window.hooks()), InOutError);
    EXPECT_TRUE(window.calls.empty());
    // clavy.sys is the first thing written, so when it fails no list, marker or registry value may
    // have been touched.
    EXPECT_TRUE(platform::journalLines("POSTE1").empty());
}

TEST(PreInstallation, FaultsThatTheRunAbsorbs) {
    test::TempWorld w(mediumOn({}, "D:\\"));
    ASSERT_TRUE(win::WriteFileBytes("D:\\data.dat", suitePackage()));
    // Each read-only file blocks one step: the list, the first marker and the registry file. Only
    // the last brings a box; the other two fail silently.
    for (const char* path : {"c:\\listOrdi.dat", "c:\\closeServer.dat", "c:\\TVMREG.~RE"}) {
        ASSERT_TRUE(win::WriteFileBytes(path, "verrou"));
        ASSERT_TRUE(win::SetFileAttributes(path, win::FILE_ATTRIBUTE_READONLY));
    }
    Window window;
    EXPECT_EQ(PreInstallation(monoPoste(), window.hooks()), PreinstallEnd::Completed);
    std::vector<std::string> boxes;
    for (const auto& m : w.messages().shown()) boxes.push_back(m.text);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Probl\xE8me d'installation des registres.",
                                               "Installation termin\xE9"
                                               "e."}));
    EXPECT_EQ(w.messages().shown()[0].kind, MsgKind::Warning);
    EXPECT_FALSE(win::FileExists(kCloseServerAsk));  // not made once the first marker failed
    EXPECT_TRUE(win::FileExists("c:\\tavelmo\\bin\\TVM.EXE"));
    // The registry values are written separately from the registry file, so they must be there
    // even though that file failed.
    EXPECT_TRUE(platform::Registry().KeyExists("SOFTWARE\\Tavelmo\\Version"));
}

TEST(PreInstallation, DriveCFillingUpDuringTheExpansionNeverCrashes) {
    test::TempWorld w(mediumOn({}, "D:\\"));
    ASSERT_TRUE(win::WriteFileBytes("D:\\data.dat",
                                    package::BuildPackage({member("<TVMDIR>\\a.bin", std::string(40000, 'a')),
                                                           member("<TVMDIR>\\b.bin", std::string(40000, 'b'))})));
    // Each member expands to 40000 bytes, so with 30000 left not even the first one fits and the
    // drive fills up in the middle of a file.
    leaveRoom(w, "POSTE1", 'C', 30000);
    Window window;
    // Both a normal return and a TvmError are accepted; any other exception fails the test.
    try {
        PreInstallation(monoPoste(), window.hooks());
    } catch (const TvmError&) {
        // reported by the window's error box
    }
    const auto room = win::detail::driveCapacity(w.world().driveFolder("POSTE1", 'C'));
    ASSERT_TRUE(room.has_value());
    // Whatever the outcome, partly written files must not push the drive beyond its capacity.
    EXPECT_LE(win::detail::driveBytesUsed(w.world().driveFolder("POSTE1", 'C')), *room);
}

}  // namespace
