// The example worlds of tvmworld and its reset, run as the user runs them
// (from the test binary's folder).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/world/world.h"
#include "worldtools/worldgen.h"
#include "tests/support/tool_run.h"

namespace tvm::platform {
namespace {

using test::slurp;
using test::ToolRun;

// Loads the registry file on each call, so it sees what is on disk now. The marker keeps a missing
// value apart from one that is present but empty.
std::string reg(const World& w, const std::string& computer, const std::string& key, const std::string& name) {
    auto v = RegistryFile(w.registryFile(computer)).load().value(key, name);
    return v ? v->data : "<absent>";
}

// Every file and folder under `root`: content (files) and permissions.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keys are paths relative to root, and the map sorts them, so the order in which the disk
    // lists entries does not matter. Permissions are written in decimal: a folder with mode 0755
    // gives "dir 493", and a file with mode 0644 gives "420 " and its content. Timestamps are not
    // recorded.
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        const auto perms = std::to_string(static_cast<unsigned>(it->status().permissions()));
        out[rel] = it->is_directory() ? "dir " + perms : perms + " " + slurp(it->path());
    }
    return out;
}

class WorldExamples : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tvmworld-examples-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable and is only a
        // usable path afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // Tests may leave folders without write permission, whose contents could not be deleted.
        // Owner rights are added to each folder before the iterator steps into it, and only then
        // is the tree removed. The error code keeps a cleanup problem from throwing.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    ToolRun run(std::vector<std::string> args) { return test::runTool("tvmworld", std::move(args), dir_); }

    fs::path dir_;
};

const std::string kCv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

TEST_F(WorldExamples, EachExampleShowsWhatItIsFor) {
    struct Case {
        std::vector<std::string> options;
        std::function<void(const World&)> check;
    };
    // Each row starts with --example and its name, because the loop below uses options[1] as the
    // trace label.
    const std::vector<Case> cases = {
        {{"--example", "default"},
         [](const World& w) {
             EXPECT_EQ(w.desc().network.computers.size(), 3u);
             EXPECT_EQ(w.desc().mediumFolder, "D:\\");
         }},
        {{"--example", "trouble"},
         [](const World& w) {
             EXPECT_FALSE(w.findComputer("POSTE3")->switchedOn);
             EXPECT_TRUE(w.findComputer("POSTE4")->shares.empty());
             EXPECT_EQ(slurp(w.computerFolder("POSTE5") / "drives" / "C.capacity"), "0\n");
             for (const char* on : {"POSTE1", "POSTE2", "POSTE4", "POSTE5"})
                 EXPECT_TRUE(w.findComputer(on)->switchedOn) << on;
             // What the pre-installation meets on the shares: only POSTE2 takes a file.
             ScopedSession session(std::make_shared<Session>(World::load(w.root())));
             // Each refusal has its own cause: POSTE3 is off, POSTE4 shares nothing and the C
             // drive of POSTE5 has capacity 0. The expected result is therefore true for POSTE2
             // alone.
             for (const char* computer : {"POSTE2", "POSTE3", "POSTE4", "POSTE5"})
                 EXPECT_EQ(win::WriteFileBytes(std::string("\\\\") + computer + "\\C\\listOrdi.dat", "[Serveur]\r\n"),
                           std::string(computer) == "POSTE2")
                     << computer;
         }},
        {{"--example", "winme"},
         [](const World& w) {
             EXPECT_EQ(reg(w, "POSTE1", kCv, "ProductName"), "Microsoft Windows ME");
             // a second workgroup, which only the neighbourhood walk finds
             EXPECT_EQ(w.findComputer("SECRETARIAT")->workgroup, "ADMIN");
         }},
        {{"--example", "nt"},
         [](const World& w) {
             // no 9x product name: the installer takes the computer for the NT family
             EXPECT_EQ(reg(w, "POSTE1", kCv, "ProductName"), "<absent>");
             // The NT family keeps its values under the separate "Windows NT" key, so this one is
             // present while ProductName under the other key is absent.
             EXPECT_EQ(reg(w, "POSTE1", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot"), "C:\\WINNT");
             EXPECT_EQ(reg(w, "POSTE2", kCv, "ProductName"), "Microsoft Windows 98");
         }},
        {{"--example", "floppy"},
         [](const World& w) {
             EXPECT_EQ(w.desc().mediumFolder, "A:\\");
             EXPECT_TRUE(fs::exists(w.driveFolder("POSTE1", 'A') / "data.dat"));
             EXPECT_EQ(w.drives("POSTE1"), (std::vector<char>{'A', 'C'}));
         }},
        {{"--example", "large"},
         [](const World& w) {
             const auto& computers = w.desc().network.computers;
             // Inside a lambda a failed ASSERT only returns from the lambda; the loop over the
             // cases goes on.
             ASSERT_EQ(computers.size(), 255u);
             // Duplicates collapse in a set, so 255 names here means that no two computers share
             // one.
             std::set<std::string> names;
             for (const auto& c : computers) {
                 names.insert(c.name);
                 EXPECT_TRUE(c.switchedOn && w.computerExists(c.name)) << c.name;
             }
             EXPECT_EQ(names.size(), 255u);
             EXPECT_EQ(w.desc().runningComputer, "POSTE001");
         }},
        // The other options still apply on top of an example, and its own Windows stays.
        {{"--example", "nt", "--windows", "me", "--off", "POSTE2"},
         [](const World& w) {
             // --windows me reaches POSTE3 but not POSTE1, whose Windows is fixed by the example.
             EXPECT_EQ(reg(w, "POSTE1", kCv, "ProductName"), "<absent>");
             EXPECT_EQ(reg(w, "POSTE3", kCv, "ProductName"), "Microsoft Windows ME");
             EXPECT_FALSE(w.findComputer("POSTE2")->switchedOn);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own folder, w0, w1 and so on, so no init meets the world of an
        // earlier one.
        const fs::path w = dir_ / ("w" + std::to_string(n++));
        std::vector<std::string> args = {"init", w.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options[1]);
        ToolRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Reads the world back from disk, so the checks judge what init wrote. The first character
        // of mediumFolder is the drive letter, 'D' for "D:\\".
        World world = World::load(w);
        // Every example is one the installer can install from.
        EXPECT_TRUE(
            fs::exists(world.driveFolder(world.desc().runningComputer, world.desc().mediumFolder[0]) / "data.dat"));
        c.check(world);
        EXPECT_EQ(run({"show", w.string()}).status, 0);
    }
}

TEST_F(WorldExamples, ResetPutsTheWorldBackAsItWasMade) {
    const fs::path w = dir_ / "monde";
    // The accented remark, in UTF-8, is an option on top of the example, so the reset must bring
    // back such options byte for byte as well as the example itself.
    ASSERT_EQ(run({"init", w.string(), "--example", "trouble", "--remark", "POSTE2:Poste du ma\xC3\xAEtre"}).status, 0);
    const auto made = snapshot(w);

    // What an installation and a curious tester leave behind.
    const fs::path c = w / "computers" / "POSTE1" / "drives" / "C";
    fs::create_directories(c / "Tavelmo" / "bin");
    std::ofstream(c / "Tavelmo" / "bin" / "TVM.EXE") << "MZ";
    // The order matters: the file is written first, then made read-only, and its folder is closed
    // to writing last. The reset has to get through both to remove them.
    fs::permissions(c / "Tavelmo" / "bin" / "TVM.EXE", fs::perms::owner_read);
    fs::permissions(c / "Tavelmo" / "bin", fs::perms::owner_read | fs::perms::owner_exec);
    std::ofstream(w / "computers" / "POSTE1" / "journal.log") << "2024-01-02 03:04:05 MKDIR C:\\Tavelmo\n";
    std::ofstream(w / "computers" / "POSTE1" / "registry.reg", std::ios::app)
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavelmo]\r\n";
    // Deletions as well as additions: the reset must make again what is gone, here one file of the
    // medium and a whole computer.
    fs::remove(w / "computers" / "POSTE1" / "drives" / "D" / "data.dat");
    fs::remove_all(w / "computers" / "POSTE4");
    std::ofstream(w / "notes.txt") << "mes notes";

    ToolRun r = run({"reset", w.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto now = snapshot(w);
    // The erase does two jobs: a result of 1 proves the note survived, and taking it out lets the
    // rest be compared with the first snapshot.
    EXPECT_EQ(now.erase("notes.txt"), 1u);  // not part of the world: left alone
    // Covers names, permissions and content. The loops below only name paths that are missing or
    // left over, so a changed file shows up here alone.
    EXPECT_TRUE(now == made);
    for (const auto& [path, what] : made)
        if (!now.count(path)) ADD_FAILURE() << "missing after reset: " << path;
    for (const auto& [path, what] : now)
        if (!made.count(path)) ADD_FAILURE() << "left over after reset: " << path;

    // And again: a reset world can be reset.
    ASSERT_EQ(run({"reset", w.string()}).status, 0);
    now = snapshot(w);
    now.erase("notes.txt");
    EXPECT_TRUE(now == made);
}

TEST_F(WorldExamples, AWorldOfTheDefaultComputersWithItsPlanCanBeReset) {
    // What installtvm makes on its first start: the default computers and a
    // plan without options.
    const fs::path w = dir_ / "monde";
    // Calls the library directly instead of running init, so the world has no sample medium, and
    // its plan is written separately from an empty set of options.
    createWorld(w, defaultWorldSpec());
    writeWorldPlan(w, {});
    const auto made = snapshot(w);

    ToolRun r = run({"reset", w.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto now = snapshot(w);
    // The reset also writes the sample medium, which installtvm writes itself.
    std::erase_if(now, [](const auto& entry) { return entry.first.rfind("computers/POSTE1/drives/D/", 0) == 0; });
    EXPECT_TRUE(now == made);
    for (const auto& [path, what] : now)
        if (!made.count(path)) ADD_FAILURE() << "not in the first-start world: " << path;
}

TEST_F(WorldExamples, ResetRefusesAWorldItCannotMakeAgainAndLeavesItAlone) {
    // Made by hand (no plan), and with a plan damaged by hand.
    const fs::path w = dir_ / "monde";
    ASSERT_EQ(run({"init", w.string(), "--example", "floppy"}).status, 0);
    // Adds a line the plan reader must reject. The snapshot is taken afterwards, so the comparison
    // also shows that the damaged plan was not rewritten.
    std::ofstream(w / "plan.cfg", std::ios::app) << "colour red\n";
    const auto before = snapshot(w);
    ToolRun damaged = run({"reset", w.string()});
    EXPECT_NE(damaged.status, 0);
    EXPECT_TRUE(snapshot(w) == before);

    fs::remove(w / "plan.cfg");
    // A new reference is needed because removing the plan changed the tree.
    const auto byHand = snapshot(w);
    ToolRun noPlan = run({"reset", w.string()});
    EXPECT_NE(noPlan.status, 0);
    // The message has to name the file whose absence stops the reset.
    EXPECT_NE(noPlan.err.find("plan.cfg"), std::string::npos) << noPlan.err;
    EXPECT_TRUE(snapshot(w) == byHand);
}

TEST_F(WorldExamples, BadExampleOptionsGiveOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"init", "W", "--example", "school"},
        {"init", "W", "--example", "nt", "--example", "winme"},
        {"init", "W", "--example"},
        {"init", "W", "--empty-medium=yes"},
        {"reset", "W", "extra"},
    };
    // Taken by copy because the "W" placeholder is replaced by a real path in this test's folder.
    // Only an argument that is exactly "W" is changed.
    for (auto args : cases) {
        for (auto& a : args)
            if (a == "W") a = (dir_ / "w").string();
        ToolRun r = run(args);
        // Status 2 is expected for bad arguments, whereas the refused resets above need only a
        // non-zero status.
        EXPECT_EQ(r.status, 2) << args[2];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The bad options must be noticed before anything is made: a world.ini here would mean
        // init had begun its work.
        EXPECT_FALSE(fs::exists(dir_ / "w" / "world.ini"));
    }
}

}  // namespace
}  // namespace tvm::platform
