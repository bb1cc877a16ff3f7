// The tvmworld tool, run as the user runs it (from the test binary's folder).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/registry.h"
#include "platform/world.h"
#include "tests/support/tool_run.h"

namespace tvm::platform {
namespace {

using test::slurp;
using test::ToolRun;

// Runs the tvmworld command line inside a fresh temporary folder and checks its exit status, its
// output and the files it leaves. SetUp makes the folder, run passes arguments to the tool and
// TearDown deletes the folder, so no test sees another's world. Results are read back in two ways:
// from the captured output, or by loading the world and its registry files from disk, which proves
// that the settings were really saved.
class TvmWorldTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so it needs a writable string; dir_ takes
        // the name only once the folder exists.
        std::string tmpl = (fs::temp_directory_path() / "tvmworld-tool-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    ToolRun run(std::vector<std::string> args) { return test::runTool("tvmworld", std::move(args), dir_); }

    fs::path dir_;
};

// An absent value becomes a marker text, so tests can assert absence with the same EXPECT_EQ; a
// value that exists but is empty still gives "".
std::string reg(const fs::path& file, const std::string& key, const std::string& name) {
    auto v = RegistryFile(file).load().value(key, name);
    return v ? v->data : "<absent>";
}

TEST_F(TvmWorldTool, InitMakesTheDefaultWorld) {
    fs::path w = dir_ / "monde";
    ToolRun r = run({"init", w.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    World world = World::load(w);
    EXPECT_EQ(world.desc().runningComputer, "POSTE1");
    EXPECT_EQ(world.desc().network.computers.size(), 3u);
    const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    EXPECT_EQ(reg(world.registryFile("POSTE1"), cv, "ProductName"), "Microsoft Windows 98");
    EXPECT_EQ(reg(world.registryFile("POSTE1"), cv + "\\Setup", "WinDir"), "C:\\WINDOWS");
    EXPECT_EQ(reg(world.registryFile("POSTE1"), cv + "\\Setup", "SysDir"), "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(reg(world.registryFile("POSTE1"), cv + "\\Setup", "BootDir"), "C:\\");
    EXPECT_EQ(reg(world.registryFile("POSTE2"), "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                  "ComputerName"),
              "POSTE2");

    ToolRun show = run({"show", w.string()});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("POSTE3"), std::string::npos);
    EXPECT_NE(show.out.find("Microsoft Windows 98"), std::string::npos);

    // A second init on the same folder is refused.
    ToolRun again = run({"init", w.string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already holds a world"), std::string::npos);
}

TEST_F(TvmWorldTool, OptionsShapeTheWorld) {
    fs::path w = dir_ / "monde";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool reads it.
    std::ofstream(dir_ / "extra.cfg") << "# more computers\nremark SALLE2:Poste du ma\xC3\xAEtre\nno-network\n";
    ToolRun r = run({"init",
                     w.string(),
                     "--computer",
                     "SALLE1:xp",
                     "--computer",
                     "SALLE2",
                     "--computer",
                     "SALLE3:95:off",
                     "--windows",
                     "me",
                     "--share",
                     "SALLE2:DATA:D",
                     "--org",
                     "\xC3\x89"
                     "cole Jules Ferry",
                     "--medium",
                     "C:\\SETUP",
                     "--workgroup",
                     "SALLE3:ADMIN",
                     "--config",
                     (dir_ / "extra.cfg").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    World world = World::load(w);
    const WorldDesc& d = world.desc();
    EXPECT_EQ(d.runningComputer, "SALLE1");
    EXPECT_EQ(d.mediumFolder, "C:\\SETUP");
    EXPECT_FALSE(d.network.available);
    // ECOLE is there without being asked for; ADMIN comes from the --workgroup option.
    EXPECT_EQ(d.network.workgroups, (std::vector<std::string>{"ECOLE", "ADMIN"}));
    const ComputerDesc* s2 = world.findComputer("SALLE2");
    ASSERT_TRUE(s2);
    // The config file holds UTF-8 and the world CP1252: the bytes C3 AE decode to code point EE,
    // which is a single byte here.
    EXPECT_EQ(s2->remark, "Poste du ma\xEEtre");
    ASSERT_EQ(s2->shares.size(), 1u);
    EXPECT_EQ(s2->shares[0].name, "DATA");
    EXPECT_EQ(world.drives("SALLE2"), (std::vector<char>{'A', 'C', 'D'}));
    EXPECT_FALSE(world.findComputer("SALLE3")->switchedOn);

    const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const std::string nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    // Windows XP has its ProductName under the "Windows NT" key, so the Windows 9x place must stay
    // empty.
    EXPECT_EQ(reg(world.registryFile("SALLE1"), cv, "ProductName"), "<absent>");
    EXPECT_EQ(reg(world.registryFile("SALLE1"), nt, "ProductName"), "Microsoft Windows XP");
    // The argument's UTF-8 bytes C3 89 become the CP1252 byte C9. The literal is split because the
    // "c" of "cole" would otherwise be read as another hex digit.
    EXPECT_EQ(reg(world.registryFile("SALLE1"), cv, "RegisteredOrganization"),
              "\xC9"
              "cole Jules Ferry");
    // SALLE2 names no version and takes the --windows one; SALLE3 keeps its own "95".
    EXPECT_EQ(reg(world.registryFile("SALLE2"), cv, "ProductName"), "Microsoft Windows ME");  // --windows
    EXPECT_EQ(reg(world.registryFile("SALLE2"), cv, "RegisteredOrganization"), "<absent>");
    EXPECT_EQ(reg(world.registryFile("SALLE3"), cv, "ProductName"), "Microsoft Windows 95");
    EXPECT_TRUE(fs::is_directory(world.driveFolder("SALLE1", 'C') / "SETUP"));
}

TEST_F(TvmWorldTool, BadInputGivesOneLineAndAFailureStatus) {
    // "W" is replaced in the loop by a path in the test's folder. PC1 with pc1 checks that names
    // differing only in case count as duplicates.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"init"},
        {"frobnicate", "x"},
        {"init", "W", "--computer", "PC1:win7"},
        {"init", "W", "--computer", "PC 1"},
        {"init", "W", "--computer", "PC1", "--computer", "pc1"},
        {"init", "W", "--share", "POSTE9:C:C"},
        {"init", "W", "--share", "POSTE1:C:CD"},
        {"init", "W", "--off", "POSTE1"},
        {"init", "W", "--windows"},
        {"init", "W", "--medium", "floppy"},
        {"init", "W", "--colour", "red"},
        {"init", "W", "--config", "/nonexistent/file"},
        {"show", "/nonexistent/world"},
        {"journal", "/nonexistent/world"},
    };
    for (auto args : cases) {
        for (auto& a : args)
            if (a == "W") a = (dir_ / "w").string();
        ToolRun r = run(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_NE(r.status, 0) << joined;
        EXPECT_LT(r.status, 128) << joined;  // no crash
        // The call without arguments only has to fail; its message is not checked.
        if (!args.empty()) {
            EXPECT_TRUE(r.err.rfind("tvmworld: ", 0) == 0) << joined << "-> " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << "-> " << r.err;
        }
        // A refused init must leave no world behind. Otherwise the next case could fail merely
        // because the folder already holds one, hiding whether its own mistake was noticed.
        EXPECT_FALSE(fs::exists(dir_ / "w" / "world.ini")) << joined;
    }
}

TEST_F(TvmWorldTool, JournalPrintsAComputersJournal) {
    fs::path w = dir_ / "monde";
    ASSERT_EQ(run({"init", w.string()}).status, 0);
    // The journal is written by hand for POSTE2, then asked for as "poste2" to check that case
    // does not matter.
    std::ofstream(w / "computers" / "POSTE2" / "journal.log") << "2024-01-02 03:04:05 MKDIR C:\\x\n";
    ToolRun r = run({"journal", w.string(), "poste2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2024-01-02 03:04:05 MKDIR C:\\x\n");
    // Without a computer name POSTE2's lines must not appear, and having nothing to print still
    // counts as success.
    ToolRun own = run({"journal", w.string()});
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(own.out, "");
    EXPECT_NE(run({"journal", w.string(), "POSTE9"}).status, 0);
}

}  // namespace
}  // namespace tvm::platform
