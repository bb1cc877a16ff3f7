// The world folder: world.ini / network.ini round trip and strict parsing,
// world creation, the session's start folder, the journal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/volume/folder/drive_capacity.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "worldtools/worldgen.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"

namespace tvm::platform {
namespace {

// Binary mode keeps "\r\n", the byte order mark and CP1252 bytes exactly as the test spells them.
// The temporary stream closes at the end of the statement, so the file is complete when the
// function returns.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Loads the registry file afresh on each call, so the answer comes from what is on disk. A missing
// value becomes the text "<absent>", which lets a table expect absence in the same way as a value.
std::string regString(const World& w, const std::string& computer, const std::string& key, const std::string& name) {
    auto v = RegistryFile(w.registryFile(computer)).load().value(key, name);
    return v ? v->data : std::string("<absent>");
}

TEST(WorldFiles, SaveThenLoadGivesTheSameDescription) {
    WorldSpec plan;
    ComputerSpec a;
    a.name = "SALLE1";
    a.workgroup = "ECOLE";
    a.remark = "Poste du ma\xEEtre";  // CP1252 inside, UTF-8 on disk
    a.shares = {{"C", 'C'}, {"DONNEES", 'D'}};
    a.drives = {'A', 'C', 'D'};
    ComputerSpec b;
    b.name = "SALLE2";
    b.workgroup = "ADMIN";
    b.switchedOn = false;
    // An explicit empty list: a computer that shares nothing must come back from the file still
    // sharing nothing.
    b.shares = {};
    plan.computers = {a, b};
    plan.mediumFolder = "C:\\SETUP";
    plan.networkAvailable = false;
    test::TempWorld tw(plan);

    World loaded = World::load(tw.root());
    const WorldDesc& d = loaded.desc();
    // The plan sets no running computer, and the first one in its list is expected.
    EXPECT_EQ(d.runningComputer, "SALLE1");
    EXPECT_EQ(d.mediumFolder, "C:\\SETUP");
    EXPECT_FALSE(d.network.available);
    // The plan lists no workgroups either: they are expected from the computers, in the order in
    // which those appear.
    ASSERT_EQ(d.network.workgroups, (std::vector<std::string>{"ECOLE", "ADMIN"}));
    ASSERT_EQ(d.network.computers.size(), 2u);
    const ComputerDesc& c0 = d.network.computers[0];
    EXPECT_EQ(c0.remark, "Poste du ma\xEEtre");
    // ASSERT rather than EXPECT, because the next lines index the vector and must not run on a
    // shorter one.
    ASSERT_EQ(c0.shares.size(), 2u);
    EXPECT_EQ(c0.shares[1].name, "DONNEES");
    EXPECT_EQ(c0.shares[1].drive, 'D');
    EXPECT_FALSE(d.network.computers[1].switchedOn);
    EXPECT_TRUE(d.network.computers[1].shares.empty());

    // The remark is UTF-8 on disk.
    std::ifstream in(tw.root() / "network.ini", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The CP1252 byte EE is code point U+00EE, which UTF-8 spells in two bytes: C0 | (EE >> 6) =
    // C3, then 80 | (EE & 3F) = AE.
    EXPECT_NE(text.find("Poste du ma\xC3\xAEtre"), std::string::npos);

    // Saving what was loaded writes the same files.
    std::string before = text;
    // The text read before this call is the reference, so saving must give the same order, spacing
    // and encoding each time and must convert the remark back to UTF-8.
    loaded.save();
    std::ifstream again(tw.root() / "network.ini", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
    EXPECT_TRUE(tw.host("C:\\SETUP").string().ends_with("drives/C/SETUP"));
    EXPECT_TRUE(fs::is_directory(tw.host("C:\\SETUP")));
}

// Each case pairs one faulty file with a good one, so the message can be traced to a single cause.
// Lines count from 1. A key or section that is missing from the whole file is reported without a
// line, as there is none to point to.
TEST(WorldFiles, BadFilesAreRefusedWithFileAndLine) {
    struct Case {
        const char* world;
        const char* network;
        // Matched as a substring, so a case gives just enough text to fix the file, the line and
        // the reason.
        const char* expected;  // part of the message
    };
    const char* goodWorld = "[world]\nrunning = POSTE1\nmedium = A:\\\n";
    const char* goodNet = "[network]\navailable = yes\n\n[computer POSTE1]\nworkgroup = ECOLE\n";
    const Case cases[] = {
        {"[world]\nrunning = POSTE1\n", goodNet, "world.ini: 'medium'"},
        {"[world]\nrunning POSTE1\nmedium = A:\\\n", goodNet, "world.ini, line 2: expected"},
        {"[world]\nrunning = POSTE1\nmedium = A:\\\ncolour = red\n", goodNet,
         "world.ini, line 4: unknown key 'colour'"},
        {"[world]\nrunning = POSTE1\nmedium = floppy\n", goodNet, "world.ini, line 3: medium"},
        {"[monde]\n", goodNet, "world.ini, line 1: unknown section"},
        {"[world]\nrunning = POSTE9\nmedium = A:\\\n", goodNet, "not described in network.ini"},
        {goodWorld, "[network]\navailable = maybe\n", "network.ini, line 2: 'available' must be yes or no"},
        {goodWorld, "[computer POSTE1]\nworkgroup = ECOLE\n", "network.ini: section [network] is missing"},
        {goodWorld, "[network]\n[computer POSTE1]\nworkgroup = ECOLE\nshare = C\n",
         "network.ini, line 4: share must be NAME:DRIVE"},
        {goodWorld, "[network]\n[computer POSTE1]\nworkgroup = ECOLE\nshare = C:CD\n",
         "network.ini, line 4: share drive"},
        {goodWorld, "[network]\n[computer POSTE1]\nworkgroup = ECOLE\non = yes\non = no\n",
         "network.ini, line 5: 'on' given twice"},
        {goodWorld, "[network]\n[computer POSTE1]\non = yes\n",
         "network.ini, line 2: computer 'POSTE1' has no 'workgroup'"},
        {goodWorld, "[network]\n[computer POSTE1]\nworkgroup = ECOLE\n[computer poste1]\nworkgroup = ECOLE\n",
         "network.ini, line 4: computer 'poste1' described twice"},
        {goodWorld, "[network]\n[computer POSTE 1]\nworkgroup = ECOLE\n", "network.ini, line 2: invalid computer name"},
        {goodWorld, "[network]\n[computer POSTE1]\nworkgroup = ECOLE\non = no\n", "switched off"},
        {goodWorld, "[network]\n[computer POSTE1\n", "network.ini, line 2: section header without closing"},
    };
    for (const Case& c : cases) {
        // A new world for each case supplies valid folders, so that just the two files written
        // below can cause the refusal.
        test::TempWorld tw;
        writeText(tw.root() / "world.ini", c.world);
        writeText(tw.root() / "network.ini", c.network);
        try {
            World::load(tw.root());
            // Reached when load did not throw. ADD_FAILURE records the case and lets the loop go
            // on to the next ones.
            ADD_FAILURE() << "accepted: " << c.world << " / " << c.network;
        } catch (const WorldError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
                << "message: " << e.what() << "\nexpected: " << c.expected;
        }
    }
}

TEST(WorldFiles, CommentsBlankLinesAndCaseAreAccepted) {
    test::TempWorld tw;
    // A UTF-8 byte order mark stands before the first comment, and lines end in "\n" or "\r\n"
    // within the same file. Section and key names are in unusual case, with and without spaces
    // around the equals sign.
    writeText(tw.root() / "world.ini",
              "\xEF\xBB\xBF; comment\n\n[World]\r\nRunning=poste1\r\n# other comment\r\nMEDIUM = a:\\\r\n");
    // Neither 'available' nor a share is given, so both are optional. The spaces around the comma
    // and at the ends of the remark are there to be trimmed.
    writeText(tw.root() / "network.ini",
              "[network]\nworkgroups = ECOLE , ADMIN\n[computer POSTE1]\nworkgroup=ECOLE\nremark=  x  y  \n"
              "[computer SECRET]\nworkgroup=ADMIN\non=off\n");
    World w = World::load(tw.root());
    // Values keep the case of the file; just the lookup of the computer ignores it.
    EXPECT_EQ(w.desc().runningComputer, "poste1");
    EXPECT_EQ(w.desc().mediumFolder, "a:\\");
    EXPECT_EQ(w.desc().network.workgroups, (std::vector<std::string>{"ECOLE", "ADMIN"}));
    // The ends are trimmed, but the two spaces inside the remark stay.
    EXPECT_EQ(w.findComputer("Poste1")->remark, "x  y");
    EXPECT_TRUE(w.findComputer("POSTE1")->shares.empty());
    // The path has the spelling of the folder on disk, POSTE1, and not that of the name asked for.
    EXPECT_EQ(w.computerFolder("poste1"), tw.root() / "computers" / "POSTE1");
}

TEST(WorldFiles, CreateWorldRefusesAnExistingWorldAndBadSpecs) {
    test::TempWorld tw;
    // The folder already holds the world TempWorld made, so even a default spec must be refused
    // there.
    EXPECT_THROW(createWorld(tw.root(), WorldSpec{}), WorldError);

    WorldSpec twice;
    // Two default specs carry the same computer name, which makes them duplicates.
    twice.computers = {ComputerSpec{}, ComputerSpec{}};
    WorldSpec badMedium;
    // A medium folder on a drive needs its root backslash: "A:\" is accepted elsewhere in these
    // tests, "A:" is not.
    badMedium.mediumFolder = "A:";
    WorldSpec unknownRunning;
    unknownRunning.runningComputer = "AILLEURS";
    WorldSpec off;
    // The sole computer of a default spec is also the running one, and that one may not be
    // switched off.
    off.computers.front().switchedOn = false;
    for (const WorldSpec& plan : {twice, badMedium, unknownRunning, off}) {
        fs::path fresh = tw.root() / "fresh";
        EXPECT_THROW(createWorld(fresh, plan), WorldError);
        // A refused creation may leave a folder behind. It is cleared so that the next plan is
        // refused for its own fault and not because something already stands at this path.
        fs::remove_all(fresh);
    }
}

TEST(WorldFiles, CreatedComputersHoldTheRegistryValuesAndFolders) {
    struct Case {
        WindowsFlavour windows;
        const char* product;    // under Windows\CurrentVersion, or <absent>
        const char* ntProduct;  // under Windows NT\CurrentVersion, or <absent>
        const char* windir;
    };
    // In each row exactly one of the two product columns is "<absent>": 95, 98 and ME keep the
    // name under Windows, the NT line under Windows NT. The Windows folder does not follow that
    // split, since XP uses C:\WINDOWS like the first group.
    const Case cases[] = {
        {WindowsFlavour::Win98, "Microsoft Windows 98", "<absent>", "C:\\WINDOWS"},
        {WindowsFlavour::WinME, "Microsoft Windows ME", "<absent>", "C:\\WINDOWS"},
        {WindowsFlavour::Win95, "Microsoft Windows 95", "<absent>", "C:\\WINDOWS"},
        {WindowsFlavour::WinNT4, "<absent>", "Microsoft Windows NT", "C:\\WINNT"},
        {WindowsFlavour::Win2000, "<absent>", "Microsoft Windows 2000", "C:\\WINNT"},
        {WindowsFlavour::WinXP, "<absent>", "Microsoft Windows XP", "C:\\WINDOWS"},
    };
    const std::string cv = "\\SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion";
    for (const Case& c : cases) {
        WorldSpec plan;
        plan.computers.front().windows = c.windows;
        // The literal is split because a hex escape takes all the hex digits that follow:
        // "\xC9cole" would read the c as part of the escape. The two pieces join into "École" in
        // CP1252.
        plan.computers.front().organisation =
            "\xC9"
            "cole Jules Ferry";
        test::TempWorld tw(plan);
        const World& w = tw.world();
        SCOPED_TRACE(c.product);
        EXPECT_EQ(regString(w, "POSTE1", cv, "productname"), c.product);
        EXPECT_EQ(regString(w, "POSTE1", "\\SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion", "productname"),
                  c.ntProduct);
        EXPECT_EQ(
            regString(w, "POSTE1", "\\system\\currentcontrolset\\control\\computername\\computername", "ComputerName"),
            "POSTE1");
        EXPECT_EQ(regString(w, "POSTE1", cv, "Programfilesdir"), "C:\\Program Files");
        EXPECT_EQ(regString(w, "POSTE1", cv, "CommonFilesDir"), "C:\\Program Files\\Fichiers communs");
        EXPECT_EQ(regString(w, "POSTE1", cv, "RegisteredOrganization"),
                  "\xC9"
                  "cole Jules Ferry");
        EXPECT_EQ(regString(w, "POSTE1", cv + "\\setup", "BootDir"), "C:\\");
        // A product name under Windows marks the 95, 98 and ME rows. They hold SystemRoot and the
        // setup folders there, for example SysDir = C:\WINDOWS\SYSTEM, while the other rows hold
        // SystemRoot under Windows NT.
        if (std::string(c.product) != "<absent>") {
            EXPECT_EQ(regString(w, "POSTE1", cv, "SystemRoot"), c.windir);
            EXPECT_EQ(regString(w, "POSTE1", cv + "\\setup", "WinDir"), c.windir);
            EXPECT_EQ(regString(w, "POSTE1", cv + "\\setup", "SysDir"), std::string(c.windir) + "\\SYSTEM");
        } else {
            EXPECT_EQ(regString(w, "POSTE1", "\\SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion", "SystemRoot"),
                      c.windir);
        }
        EXPECT_TRUE(fs::is_directory(tw.host(std::string(c.windir) + "\\SYSTEM")));
        // The path is given in CP1252, and host() must find the folder under its host name. No
        // split is needed after \xE9 here, as m is not a hex digit.
        EXPECT_TRUE(fs::is_directory(tw.host(std::string(c.windir) + "\\Menu D\xE9marrer\\Programmes\\D\xE9marrage")));
        EXPECT_TRUE(fs::is_directory(tw.host("C:\\Program Files")));
        EXPECT_EQ(w.drives("POSTE1"), (std::vector<char>{'A', 'C'}));
    }
}

// With no organisation in the spec the value is left out altogether, which a program can tell from
// an empty string.
TEST(WorldFiles, NoOrganisationMeansNoValue) {
    test::TempWorld tw;
    EXPECT_EQ(regString(tw.world(), "POSTE1", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "RegisteredOrganization"),
              "<absent>");
}

TEST(WorldFiles, DefaultWorldHasThreeComputersInEcole) {
    test::TempWorld tw(defaultWorldSpec());
    const WorldDesc& d = tw.world().desc();
    EXPECT_EQ(d.runningComputer, "POSTE1");
    EXPECT_EQ(d.mediumFolder, "D:\\");
    ASSERT_EQ(d.network.computers.size(), 3u);
    for (const auto& c : d.network.computers) {
        EXPECT_EQ(c.workgroup, "ECOLE");
        ASSERT_EQ(c.shares.size(), 1u);
        EXPECT_EQ(c.shares[0].name, "C");
        EXPECT_TRUE(tw.world().computerExists(c.name));
    }
    // The session starts in the medium folder, here the root of D:.
    EXPECT_EQ(tw.session().currentDirectory(), "D:\\");
}

TEST(WorldFiles, ShareRootsFollowPowerAndNetwork) {
    WorldSpec plan = defaultWorldSpec();
    // Index 2 is POSTE3, the one computer that the checks below expect to be off.
    plan.computers[2].switchedOn = false;
    test::TempWorld tw(plan);
    World& w = tw.world();
    // Both the computer and the share name are matched without case, and the result is the host
    // folder of the shared drive.
    EXPECT_EQ(w.shareRoot("poste2", "c"), w.driveFolder("POSTE2", 'C'));
    EXPECT_EQ(w.shareRoot("POSTE1", "C"), w.driveFolder("POSTE1", 'C'));  // its own share too
    EXPECT_FALSE(w.shareRoot("POSTE3", "C"));                             // switched off
    EXPECT_FALSE(w.shareRoot("POSTE2", "D"));                             // not shared
    EXPECT_FALSE(w.shareRoot("POSTE9", "C"));                             // unknown
    // Changes the description in memory without saving it. The share of POSTE2 that was found
    // above must now be refused, so shareRoot has to consult the description on each call.
    w.desc().network.available = false;
    EXPECT_FALSE(w.shareRoot("POSTE2", "C"));
}

TEST(WorldFiles, StartFolderFollowsTheHostFolder) {
    test::TempWorld tw;
    Session& s = tw.session();
    // The folders must exist on the host before the session is pointed at them.
    fs::create_directories(tw.world().driveFolder("POSTE1", 'C') / "Install" / "Disque 1");
    // A host folder inside a drive becomes the matching path on that drive, with ".." resolved
    // first: Install/../Install gives C:\Install. The world's root and "/" lie in no drive and
    // give A:\.
    struct Case {
        fs::path host;
        std::string expected;
    } cases[] = {
        {tw.world().driveFolder("POSTE1", 'A'), "A:\\"},
        {tw.world().driveFolder("POSTE1", 'C') / "Install" / "Disque 1", "C:\\Install\\Disque 1"},
        {tw.world().driveFolder("POSTE1", 'C') / "Install" / ".." / "Install", "C:\\Install"},
        {tw.root(), "A:\\"},
        {"/", "A:\\"},
    };
    for (const auto& c : cases) {
        s.setCurrentDirectory("Z:\\");
        s.setStartFolderFromHost(c.host);
        EXPECT_EQ(s.currentDirectory(), c.expected) << c.host;
    }
}

TEST(WorldFiles, JournalLinesCarryTimeActionAndDetail) {
    test::TempWorld tw(defaultWorldSpec());
    // The line feed in the detail must become a space, or one action would take two lines of the
    // journal.
    journal("POSTE1", "WRITE", "C:\\Menu D\xE9marrer\nx");
    journal("POSTE2", "MKDIR", "C:\\A");
    journal("INCONNU", "MKDIR", "C:\\A");  // no such computer: nothing, no folder
    auto lines = journalLines("POSTE1");
    ASSERT_EQ(lines.size(), 1u);
    // 20 bytes of time stamp with its space, 6 for "WRITE " and 18 for "C:\Menu Démarrer x". The é
    // counts as one byte, so the lines come back in CP1252; in UTF-8 the detail would have 19.
    ASSERT_EQ(lines[0].size(), 20u + 6 + 18);
    // The dash after a four-digit year; the time itself changes from run to run and is not
    // compared.
    EXPECT_EQ(lines[0].substr(4, 1), "-");
    EXPECT_EQ(lines[0].substr(19), " WRITE C:\\Menu D\xE9marrer x");
    EXPECT_EQ(journalLines("POSTE2").size(), 1u);
    EXPECT_FALSE(fs::exists(tw.root() / "computers" / "INCONNU"));
}

// A FIFO at the place of a world file is refused at once, never waited on:
// each case runs in a child given 10 s (the journal and a capacity file once
// blocked for ever).
TEST(WorldFiles, FifosInPlaceOfWorldFilesAreRefusedAtOnce) {
    // Turns the outcome into text so that a case can compare it. A call that raises nothing gives
    // "(no error)", which matches no expected message.
    auto worldError = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const WorldError& e) {
            return e.text();
        }
        return "(no error)";
    };
    struct Case {
        const char* place;  // below the world's root
        std::function<std::string(test::TempWorld&)> act;
        std::string expected;
    };
    const Case cases[] = {
        {"computers/POSTE1/journal.log",
         [](test::TempWorld&) {
             // Writing to the journal skips a FIFO silently, while reading it, in the next case,
             // raises an error.
             journal("POSTE1", "WRITE", "C:\\x");  // not written, no error
             return std::string("skipped");
         },
         "skipped"},
        {"computers/POSTE1/journal.log", [&](test::TempWorld&) { return worldError([] { journalLines("POSTE1"); }); },
         "journal.log: not a regular file"},
        // Holds no number: the drive has no limit.
        {"computers/POSTE1/drives/C.capacity",
         [](test::TempWorld&) {
             win::FolderIndexScope scope;
             return std::string(win::WriteFileBytes("C:\\x.txt", "12345") ? "written" : "refused");
         },
         "written"},
        {"world.ini", [&](test::TempWorld& w) { return worldError([&] { World::load(w.root()); }); },
         "world.ini: not a regular file"},
        {"network.ini", [&](test::TempWorld& w) { return worldError([&] { World::load(w.root()); }); },
         "network.ini: not a regular file"},
        {"computers/POSTE1/registry.reg",
         [&](test::TempWorld& w) {
             const std::string e = worldError([&] { RegistryFile(w.world().registryFile("POSTE1"), w.root()).load(); });
             // The message may name the file by a longer path. Cutting at the last "registry.reg"
             // keeps the expected text free of the temporary folder's name.
             return e.substr(e.rfind("registry.reg"));
         },
         "registry.reg: not a regular file"},
        // The lock is opened for reading and writing: a FIFO opens at once.
        {"computers/POSTE1/registry.reg.lock",
         [](test::TempWorld&) {
             Registry r;
             return std::string(r.OpenKey("SOFTWARE\\X", true) ? "opened" : "refused");
         },
         "opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        test::TempWorld w(defaultWorldSpec());
        const fs::path place = w.root() / c.place;
        // mkfifo fails when the name is taken. remove does nothing if the file is not there yet,
        // so one line serves all the places.
        fs::remove(place);
        ASSERT_EQ(::mkfifo(place.c_str(), 0644), 0);
        // The child returns 0 when the text matches and 1 when it differs; another code means it
        // was stopped or failed. A blocked open thus costs one case and not the whole run.
        const int rc = test::inChild([&] { return c.act(w) == c.expected ? 0 : 1; }, 10);
        // The child's text is lost with it, so on code 1 the action is run again here to show it.
        // That is done for 1 alone, since the child then proved that the action returns.
        EXPECT_EQ(rc, 0) << (rc == 1 ? "got: " + c.act(w) : "blocked or failed");
    }
}

// A journal.log that is a hard link has another name, perhaps outside the
// world: no line goes to it, as for a link out (119 lines once reached a
// file outside).
TEST(WorldFiles, AJournalThatIsAHardLinkIsNotWritten) {
    test::TempWorld w(defaultWorldSpec());
    const fs::path other = w.root() / "elsewhere.log";
    writeText(other, "kept\n");
    const fs::path journalFile = w.world().journalFile("POSTE1");
    // create_hard_link needs a free name, so a journal already there has to go first.
    fs::remove(journalFile);
    fs::create_hard_link(other, journalFile);
    journal("POSTE1", "WRITE", "C:\\x");
    {
        // Lines written through a batch must obey the same rule. The inner block ends the batch
        // before the file is read, so a line written as late as its end would be seen too.
        JournalBatch batch;
        journal("POSTE1", "WRITE", "C:\\y");
    }
    std::ifstream in(other, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "kept\n");
    // Once it is a file of its own again, lines go to it.
    fs::remove(journalFile);
    journal("POSTE1", "WRITE", "C:\\z");
    // One line, for z: the lines for x and y were dropped, not held back for later.
    EXPECT_EQ(journalLines("POSTE1").size(), 1u);
}

TEST(WorldFiles, SessionIsScoped) {
    // Checks first that the worlds of earlier tests took their sessions with them. The session is
    // reached through a global function, so one left over would show here.
    EXPECT_FALSE(hasSession());
    EXPECT_THROW(session(), WorldError);
    {
        test::TempWorld tw;
        EXPECT_TRUE(hasSession());
        EXPECT_EQ(session().computerName(), "POSTE1");
    }
    EXPECT_FALSE(hasSession());
}

// One listing of computers/ gives the folders computerFolder gives, name by name.
TEST(WorldFiles, ComputerFoldersAgreeWithComputerFolder) {
    test::TempWorld w;
    const std::filesystem::path computers = w.root() / "computers";
    std::filesystem::create_directories(computers / "poste9");
    std::filesystem::create_directories(computers / "Double");
    // Two names that differ by case alone, which requires a host file system that tells them
    // apart.
    std::filesystem::create_directories(computers / "DOUBLE");
    std::ofstream(computers / "FICHIER") << "not a folder";
    // Built after the folders above, because it works from one listing of them.
    const ComputerFolders folders(w.world());
    // Covers exact names, other case, a plain file, a missing name and "..", which must not lead
    // out of computers/.
    for (const std::string name : {"POSTE9", "poste9", "Double", "DOUBLE", "double", "FICHIER", "ABSENT", ".."}) {
        SCOPED_TRACE(name);
        const auto found = folders.find(name);
        // The world's own lookup is the reference. For "double", which fits two folders equally,
        // the test asks just that both lookups choose the same one.
        if (w.world().computerExists(name)) {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, w.world().computerFolder(name));
        } else {
            EXPECT_FALSE(found);
        }
    }
    // When two folders differ by case, the one spelled exactly as asked wins.
    EXPECT_EQ(folders.find("DOUBLE"), computers / "DOUBLE");
    EXPECT_EQ(folders.find("Double"), computers / "Double");
}

// The folders are looked up afresh each time: a computer or drive folder
// made, renamed or replaced behind the world's back is found at once.
TEST(WorldFiles, FoldersFollowChangesBehindTheWorldsBack) {
    test::TempWorld w(defaultWorldSpec());
    // The same World object serves the whole test, so a path remembered from an earlier lookup
    // would show as a wrong answer.
    const World& world = w.world();
    const fs::path computers = w.root() / "computers";
    EXPECT_EQ(world.driveFolder("POSTE1", 'c'), computers / "POSTE1" / "drives" / "C");

    // Renamed to another case: found without case, by the computer and its drive.
    fs::rename(computers / "POSTE2", computers / "poste2");
    EXPECT_EQ(world.computerFolder("POSTE2"), computers / "poste2");
    EXPECT_EQ(world.driveFolder("POSTE2", 'C'), computers / "poste2" / "drives" / "C");
    fs::rename(computers / "poste2" / "drives" / "C", computers / "poste2" / "drives" / "c");
    EXPECT_EQ(world.driveFolder("POSTE2", 'C'), computers / "poste2" / "drives" / "c");

    // The exact name made beside it wins from then on.
    fs::create_directories(computers / "POSTE2" / "drives" / "C");
    EXPECT_EQ(world.computerFolder("POSTE2"), computers / "POSTE2");
    EXPECT_EQ(world.driveFolder("POSTE2", 'C'), computers / "POSTE2" / "drives" / "C");

    // A computer without a folder gets the one it would have; once made, it is found.
    EXPECT_EQ(world.driveFolder("POSTE7", 'D'), computers / "POSTE7" / "drives" / "D");
    EXPECT_FALSE(world.computerExists("POSTE7"));
    fs::create_directories(computers / "Poste7" / "drives" / "d");
    EXPECT_TRUE(world.computerExists("POSTE7"));
    EXPECT_EQ(world.driveFolder("POSTE7", 'D'), computers / "Poste7" / "drives" / "d");

    // A drive folder replaced by a file is no longer a drive folder.
    fs::remove_all(computers / "POSTE1" / "drives" / "C");
    writeText(computers / "POSTE1" / "drives" / "C", "x");
    // driveFolder still gives the path of the drive's usual place, but drives() checks that it is
    // a folder and leaves C out of A, C and D.
    EXPECT_EQ(world.driveFolder("POSTE1", 'C'), computers / "POSTE1" / "drives" / "C");
    EXPECT_EQ(world.drives("POSTE1"), (std::vector<char>{'A', 'D'}));

    // Names that would step out of computers/ or into a subfolder are refused before a path is
    // made of them.
    EXPECT_THROW(world.driveFolder("..", 'C'), WorldError);
    EXPECT_THROW(world.computerFolder("A/B"), WorldError);
}

}  // namespace
}  // namespace tvm::platform
