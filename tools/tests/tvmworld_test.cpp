// The tvmworld tool, run as the user runs it (from the test binary's folder).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "platform/host/host_io.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/work_lock.h"
#include "platform/world/world.h"
#include "tests/support/temp_world.h"
#include "tests/support/tool_run.h"

// Handed to posix_spawn in runGuarded, so the spawned tool gets the same environment as the test
// binary.
extern char** environ;

namespace tvm::platform {
namespace {

using test::slurp;
using test::ToolRun;

// Each test works in a scratch folder of its own: SetUp makes it, run() starts the tool with it,
// and TearDown removes it with all that the tool left there.
class TvmWorldTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp needs the six X at the end and overwrites them in place, hence a mutable string;
        // dir_ takes the name only after the call has succeeded.
        std::string tmpl = (fs::temp_directory_path() / "tvmworld-tool-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // Gives each folder its owner's rights back before the walk steps into it, since
        // remove_all cannot empty a folder that its owner may not list or write. Symbolic links
        // are passed over, because is_directory follows them and the change would reach the
        // target.
        for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        // Both steps report through ec instead of throwing, so a failed cleanup does not fail the
        // test.
        fs::remove_all(dir_, ec);
    }

    ToolRun run(std::vector<std::string> args) { return test::runTool("tvmworld", std::move(args), dir_); }

    fs::path dir_;
};

// Reads one value straight from a registry file, without going through the tool. A missing value
// comes back as "<absent>", so a test can expect absence with the same EXPECT_EQ as any text.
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
    // Read from POSTE2's own file: every computer has a separate registry, and this value must
    // hold its own name, not that of the running computer.
    EXPECT_EQ(reg(world.registryFile("POSTE2"), "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                  "ComputerName"),
              "POSTE2");

    ToolRun show = run({"show", w.string()});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("POSTE3"), std::string::npos);
    EXPECT_NE(show.out.find("Microsoft Windows 98"), std::string::npos);

    // A second init on the same folder is refused.
    ToolRun again = run({"init", w.string()});
    // Status 1, not 2: the command line is well formed, it is the state of the folder that makes
    // init refuse.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already holds a world"), std::string::npos);
}

// Mixes command-line options with a --config file and checks that both end up in one world. The
// file uses the option names without their dashes.
TEST_F(TvmWorldTool, OptionsShapeTheWorld) {
    fs::path w = dir_ / "monde";
    // The remark is UTF-8 here (C3 AE for the accented i) and is expected below as the single
    // CP1252 byte EE, so the tool has to convert what it reads.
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
    // No option names the running computer: it is SALLE1, the first --computer given.
    EXPECT_EQ(d.runningComputer, "SALLE1");
    EXPECT_EQ(d.mediumFolder, "C:\\SETUP");
    EXPECT_FALSE(d.network.available);
    // ECOLE stands in the list although no option asks for it; ADMIN comes from --workgroup and is
    // added after it.
    EXPECT_EQ(d.network.workgroups, (std::vector<std::string>{"ECOLE", "ADMIN"}));
    const ComputerDesc* s2 = world.findComputer("SALLE2");
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->remark, "Poste du ma\xEEtre");
    ASSERT_EQ(s2->shares.size(), 1u);
    EXPECT_EQ(s2->shares[0].name, "DATA");
    // Drive D exists only because the share SALLE2:DATA:D refers to it; no option declares the
    // drive itself.
    EXPECT_EQ(world.drives("SALLE2"), (std::vector<char>{'A', 'C', 'D'}));
    EXPECT_FALSE(world.findComputer("SALLE3")->switchedOn);

    const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const std::string nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    // XP keeps its product name under the "Windows NT" key, so the same name under the plain
    // Windows key must be absent. SALLE1's own :xp also wins over --windows me.
    EXPECT_EQ(reg(world.registryFile("SALLE1"), cv, "ProductName"), "<absent>");
    EXPECT_EQ(reg(world.registryFile("SALLE1"), nt, "ProductName"), "Microsoft Windows XP");
    // Given as the two UTF-8 bytes C3 89 on the command line, stored in the registry as the one
    // CP1252 byte C9.
    EXPECT_EQ(reg(world.registryFile("SALLE1"), cv, "RegisteredOrganization"),
              "\xC9"
              "cole Jules Ferry");
    // SALLE2 was given without a flavour, so it takes the one from --windows, even though that
    // option comes later on the command line.
    EXPECT_EQ(reg(world.registryFile("SALLE2"), cv, "ProductName"), "Microsoft Windows ME");  // --windows
    // The organisation goes to the running computer, SALLE1, and not to this one.
    EXPECT_EQ(reg(world.registryFile("SALLE2"), cv, "RegisteredOrganization"), "<absent>");
    EXPECT_EQ(reg(world.registryFile("SALLE3"), cv, "ProductName"), "Microsoft Windows 95");
    // The medium folder C:\SETUP is made as a real folder inside drive C of the running computer.
    EXPECT_TRUE(fs::is_directory(world.driveFolder("SALLE1", 'C') / "SETUP"));
}

// Checks refusals of several kinds: bad syntax, values that contradict each other or the default
// world, and paths that do not exist. None of them may leave a world behind.
TEST_F(TvmWorldTool, BadInputGivesOneLineAndAFailureStatus) {
    // "W" stands for a folder in the scratch directory and is replaced in the loop. It never
    // exists beforehand, so a refusal cannot come from a world already there.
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
    // Copied by value, because the placeholder is replaced inside the arguments.
    for (auto args : cases) {
        for (auto& a : args)
            if (a == "W") a = (dir_ / "w").string();
        ToolRun r = run(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_NE(r.status, 0) << joined;
        EXPECT_LT(r.status, 128) << joined;  // no crash
        // The run without arguments is checked here for its status only; its message is covered by
        // the test of the command-line conventions.
        if (!args.empty()) {
            EXPECT_TRUE(r.err.rfind("tvmworld: ", 0) == 0) << joined << "-> " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << "-> " << r.err;
        }
        // world.ini is what marks a made world, so its absence shows that the refusal came before
        // the world was complete.
        EXPECT_FALSE(fs::exists(dir_ / "w" / "world.ini")) << joined;
    }
}

TEST_F(TvmWorldTool, JournalPrintsAComputersJournal) {
    fs::path w = dir_ / "monde";
    ASSERT_EQ(run({"init", w.string()}).status, 0);
    // The journal is written by the test itself, so the expected output does not depend on what
    // init logs.
    std::ofstream(w / "computers" / "POSTE2" / "journal.log") << "2024-01-02 03:04:05 MKDIR C:\\x\n";
    // The name is given in lower case on purpose: computers are found whatever the case.
    ToolRun r = run({"journal", w.string(), "poste2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2024-01-02 03:04:05 MKDIR C:\\x\n");
    // Without a name the output is empty although POSTE2 has a line in its journal: the command
    // must not fall back on another computer's journal.
    ToolRun own = run({"journal", w.string()});
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(own.out, "");
    EXPECT_NE(run({"journal", w.string(), "POSTE9"}).status, 0);
}

}  // namespace
}  // namespace tvm::platform

namespace tvm::platform {
namespace {

using test::ToolRun;

// Each argument is followed by a space, the last one too; the message in runGuarded counts on it
// to separate the arguments from its own words.
std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += a + " ";
    return s;
}

// Every entry under `root` but the mtimes: kind, mode, content or link
// target, and extended attributes.
std::map<std::string, std::string> wholeFolder(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        struct stat st {};
        // lstat describes a link itself and not its target, so a link replaced by a copy of its
        // target shows as a difference.
        if (::lstat(p.c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " ";
        // Only regular files are read. A FIFO is told by its mode alone, since opening one to read
        // would block the test.
        if (S_ISREG(st.st_mode)) what += test::slurp(p);
        if (S_ISLNK(st.st_mode)) what += fs::read_symlink(p, ec).string();
        char names[4096];
        const ssize_t n = ::llistxattr(p.c_str(), names, sizeof names);
        // The names come back to back, each ended by a NUL, so the step is the name's length plus
        // one: "user.a" and "user.b" give n = 14 and i = 0, then 7. A failed call returns -1 and
        // the loop does not start.
        for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
            char value[4096];
            const ssize_t v = ::lgetxattr(p.c_str(), names + i, value, sizeof value);
            // A failed read gives v = -1, which must not be turned into a size; the attribute is
            // then recorded with an empty value.
            what +=
                std::string(" [") + (names + i) + "=" + std::string(value, v > 0 ? static_cast<size_t>(v) : 0) + "]";
        }
        // Paths relative to the root let worlds in two different folders be compared with each
        // other.
        out[p.lexically_relative(root).string()] = what;
    }
    return out;
}

// Compares both ways, as one pass over the expected entries would not notice extra ones.
// ADD_FAILURE does not stop the test, so one run lists every difference.
void expectSameFolder(const std::map<std::string, std::string>& expected,
                      const std::map<std::string, std::string>& got) {
    for (const auto& [path, what] : expected) {
        const auto it = got.find(path);
        if (it == got.end())
            ADD_FAILURE() << "missing: " << path;
        else if (it->second != what)
            ADD_FAILURE() << "differs: " << path;
    }
    for (const auto& [path, what] : got)
        if (!expected.count(path)) ADD_FAILURE() << "left over: " << path;
}

// Starts tvmworld and waits for it, killing it (by pid) if it has not ended
// in a minute: a tool that blocks fails the test instead of hanging it.
ToolRun runGuarded(const std::vector<std::string>& args, const fs::path& scratch) {
    // The tool is looked for beside the running test binary, whatever the current folder is.
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "tvmworld";
    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), args.begin(), args.end());
    // argv only points into the strings of `all`, so `all` must not change between here and the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const fs::path out = scratch / "guarded.out", err = scratch / "guarded.err";
    // The output goes to files and not to pipes: nobody reads while the loop below polls, and a
    // full pipe would block the child.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ToolRun r;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0);
    // Without a child, pid has no use: waitpid with 0 would wait for any child of the process
    // group.
    if (rc != 0) return r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // With WNOHANG, 0 means still running, so the loop polls every 10 ms. Past the deadline the
    // child is killed and then waited for without WNOHANG, which reaps it and fills in status.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "tvmworld " << joined(args) << "did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The shell's convention: a normal end gives the exit code, a signal gives 128 plus its
    // number, so a tool killed at the deadline reports 137. A test that expects less than 128 thus
    // rules out a crash and a timeout alike.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = test::slurp(out);
    r.err = test::slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

TEST_F(TvmWorldTool, TheCommandLineFollowsTheConventionsOfTheTools) {
    // One command line with what it must give. Help and version answer on standard output with 0;
    // usage errors answer on standard error with 2.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // found on standard output ("" : nothing printed there)
        std::string err;  // found in the one line of standard error ("": none)
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "journal", ""},
        {{"-h"}, 0, "serve", ""},
        {{"init", "--help"}, 0, "--computer NAME[:FLAVOUR][:off]", ""},
        {{"serve", "--help"}, 0, "--base-port N", ""},
        {{"journal", "--help"}, 0, "--all", ""},
        {{"--version"}, 0, "tvmworld ", ""},
        {{"frobnicate", "W"}, 2, "", "unknown command 'frobnicate'"},
        {{"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
        {{"init", "W", "--colour", "red"}, 2, "", "unknown option '--colour'"},
        {{"show", "W", "--all"}, 2, "", "--all"},
        {{"init", "W", "--org="}, 2, "", "--org"},
        {{"init", "W", "--org", "  "}, 2, "", "--org needs a value"},
        {{}, 2, "", "subcommand"},
        {{"init"}, 2, "", "DIR"},
        {{"show"}, 2, "", "DIR"},
        {{"reset"}, 2, "", "DIR"},
        {{"journal", "W", "POSTE1", "--all"}, 2, "", "--all"},
        {{"serve", "W", "--base-port", "0"}, 2, "", "--base-port"},
        {{"serve", "W", "--stop", "--detach"}, 2, "", "--stop"},
        {{"reset", "W", "extra"}, 2, "", "extra"},
    };
    for (auto c : cases) {
        for (auto& a : c.args)
            if (a == "W") a = (dir_ / "w").string();
        SCOPED_TRACE(joined(c.args));
        ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind("tvmworld: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        // Stricter than looking for world.ini: a usage error must be found before the tool creates
        // even the folder.
        EXPECT_FALSE(fs::exists(dir_ / "w")) << "a world folder was made";
        // An option such as --help must not be taken for the DIR argument and turned into a
        // folder.
        EXPECT_FALSE(fs::exists(dir_ / "--help"));
    }
    // Every command is in the help, each with its line.
    const std::string help = run({"--help"}).out;
    // The two spaces before and the one after match a command at the start of its help entry, not
    // the same word inside a sentence.
    for (const char* command : {"init", "show", "journal", "reset", "serve"})
        EXPECT_NE(help.find(std::string("  ") + command + " "), std::string::npos) << command << "\n" << help;
}

TEST_F(TvmWorldTool, JournalAllPrintsEveryComputerInTurn) {
    fs::path w = dir_ / "monde";
    ASSERT_EQ(run({"init", w.string()}).status, 0);
    std::ofstream(w / "computers" / "POSTE2" / "journal.log") << "2024-01-02 03:04:05 MKDIR C:\\x\n";
    // This journal has no final newline, and the expected output below has one: the tool completes
    // the last line.
    std::ofstream(w / "computers" / "POSTE3" / "journal.log") << "2024-01-02 03:04:06 WRITE C:\\y";
    ToolRun r = run({"journal", w.string(), "--all"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A blank line comes before every heading but the first. POSTE1 has nothing to print and still
    // gets its heading.
    EXPECT_EQ(r.out,
              "==> POSTE1 <==\n"
              "\n==> POSTE2 <==\n2024-01-02 03:04:05 MKDIR C:\\x\n"
              "\n==> POSTE3 <==\n2024-01-02 03:04:06 WRITE C:\\y\n");
    // A journal that is not a file stops it with the usual one line.
    fs::remove(w / "computers" / "POSTE3" / "journal.log");
    // Opening a FIFO for reading waits until someone writes, so a tool that opened it naively
    // would hang; hence runGuarded.
    ASSERT_EQ(::mkfifo((w / "computers" / "POSTE3" / "journal.log").c_str(), 0644), 0);
    ToolRun fifo = runGuarded({"journal", w.string(), "--all"}, dir_);
    EXPECT_EQ(fifo.status, 1);
    EXPECT_NE(fifo.err.find("not a regular file"), std::string::npos) << fifo.err;
}

// Init, then reset: the same folder, byte for byte, whatever the options.
TEST_F(TvmWorldTool, ResetMakesExactlyTheWorldInitMade) {
    std::ofstream(dir_ / "more.cfg") << "remark POSTE2:  Poste du ma\xC3\xAEtre  \norg \t\xC3\x89"
                                        "cole  \n";
    // Sets picked for what is easily lost between init and reset: blanks around values, accents, a
    // preset, options whose order matters (--no-shares between two --share) and a file outside the
    // world.
    const std::vector<std::vector<std::string>> optionSets = {
        {},
        {"--org",
         "  \xC3\x89"
         "cole  "},
        {"--example", "trouble", "--remark", "POSTE2: Salle 2 ", "--no-network"},
        {"--computer", "SALLE1:xp", "--computer", "SALLE2:me:off", "--share", "SALLE1:DATA:D", "--no-shares", "SALLE1",
         "--share", "SALLE1:C:C", "--medium", "C:\\SETUP", "--empty-medium"},
        {"--config", (dir_ / "more.cfg").string(), "--windows", "95"},
    };
    int n = 0;
    for (const auto& options : optionSets) {
        SCOPED_TRACE(joined(options));
        // Worlds are numbered in the order of the sets; w1, read again after the loop, is
        // therefore the one made with blanks around --org.
        const fs::path w = dir_ / ("w" + std::to_string(n++));
        std::vector<std::string> args = {"init", w.string()};
        args.insert(args.end(), options.begin(), options.end());
        ToolRun made = run(args);
        ASSERT_EQ(made.status, 0) << made.err;
        const auto byInit = wholeFolder(w);
        // Reset is given the folder alone, so the options of init have to come from what the world
        // itself keeps.
        ToolRun again = run({"reset", w.string()});
        ASSERT_EQ(again.status, 0) << again.err;
        expectSameFolder(byInit, wholeFolder(w));
    }
    // The blanks around a value go, on the command line as in a file.
    const auto org = RegistryFile(World::load(dir_ / "w1").registryFile("POSTE1"))
                         .load()
                         .value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "RegisteredOrganization");
    ASSERT_TRUE(org);
    EXPECT_EQ(org->data,
              "\xC9"
              "cole");
}

// Reset and init leave a world alone while an expansion or a pre-installation
// holds it, and say so at once.
TEST_F(TvmWorldTool, ResetAndInitRefuseAWorldInUse) {
    const fs::path w = dir_ / "monde";
    ASSERT_EQ(run({"init", w.string()}).status, 0);
    // Put there after init, this file tells the outcomes apart: a refused reset must keep it, a
    // completed one must drop it.
    std::ofstream(w / "computers" / "POSTE2" / "drives" / "C" / "travail.txt") << "en cours";
    struct Holder {
        const char* what;
        fs::path file;  // flocked by this process, another one for tvmworld
        int flags;
        int how;
        const char* says;
    };
    // The two locks differ: work.lock is held exclusively for one computer, the world's folder
    // only shared, and even a shared hold must keep reset and init out.
    const std::vector<Holder> holders = {
        {"an expansion on POSTE2", w / "computers" / "POSTE2" / "work.lock", O_RDONLY | O_CREAT, LOCK_EX,
         "expansion runs on POSTE2"},
        {"an expansion or a pre-installation: the world's lock", w, O_RDONLY | O_DIRECTORY, LOCK_SH, "is in use"},
    };
    for (const auto& h : holders) {
        SCOPED_TRACE(h.what);
        // O_CLOEXEC keeps this descriptor out of the spawned tool, which must meet the lock
        // through an open of its own.
        host::Fd fd(::open(h.file.c_str(), h.flags | O_CLOEXEC, 0644));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::flock(fd.get(), h.how | LOCK_NB), 0);
        // Taken after the open above, because O_CREAT may have just made work.lock, which would
        // otherwise count as left over.
        const auto held = wholeFolder(w);
        // Init is refused for the lock too, and must say so rather than that the folder already
        // holds a world.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"reset", w.string()}, std::vector<std::string>{"init", w.string()}}) {
            ToolRun r = runGuarded(args, dir_);
            EXPECT_EQ(r.status, 1) << joined(args) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(h.says), std::string::npos) << r.err;
            expectSameFolder(held, wholeFolder(w));
        }
    }
    // Once they have ended, reset goes on.
    ToolRun r = run({"reset", w.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(w / "computers" / "POSTE2" / "drives" / "C" / "travail.txt"));
}

// The plan is a world file: read without blocking, within its cap; a plan
// that cannot make its world leaves the world as it is.
TEST_F(TvmWorldTool, APlanThatIsNotAFileIsRefusedAtOnce) {
    const fs::path w = dir_ / "monde";
    ASSERT_EQ(run({"init", w.string()}).status, 0);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* says;
    };
    // Each case puts another bad plan.cfg in the world. The size case is one byte over the cap,
    // and /dev/zero would never end if the plan were allowed to name it.
    const std::vector<Case> cases = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "plan.cfg: not a regular file"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "plan.cfg: not a regular file"},
        {"too large", [](const fs::path& p) { std::ofstream(p) << std::string(kMaxWorldIniBytes + 1, '#'); },
         "plan.cfg: larger than"},
        {"naming a file to read", [](const fs::path& p) { std::ofstream(p) << "config /dev/zero\n"; },
         "plan.cfg, line 1:"},
        // Read well, but its world cannot be made: found out while building beside.
        {"of a world that cannot be made", [](const fs::path& p) { std::ofstream(p) << "off POSTE1\n"; },
         "running computer POSTE1 is switched off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all and not remove, since the previous case may have left a folder under this
        // name.
        fs::remove_all(w / "plan.cfg");
        c.make(w / "plan.cfg");
        const auto before = wholeFolder(w);
        ToolRun r = runGuarded({"reset", w.string()}, dir_);
        EXPECT_NE(r.status, 0);
        EXPECT_LT(r.status, 128);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        expectSameFolder(before, wholeFolder(w));
    }
}

// A kill -9 at any point of init or reset leaves a folder that the same
// command takes again, and then makes the world it would have made.
TEST_F(TvmWorldTool, AnInterruptedInitOrResetIsTakenAgain) {
    const std::vector<std::string> options = {"--example", "trouble", "--org", "Ecole"};
    std::vector<std::string> args = {"init", (dir_ / "reference").string()};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_EQ(run(args).status, 0);
    // One uninterrupted run gives the expected result for every round below, for init and for
    // reset, as both use the same options.
    const auto reference = wholeFolder(dir_ / "reference");

    for (const char* command : {"init", "reset"}) {
        int killed = 0;
        // Each round kills the tool one point further on, in a fresh folder. 40 is only an upper
        // bound: the loop ends at the first run that completes.
        for (int at = 1; at <= 40; ++at) {
            SCOPED_TRACE(std::string(command) + " killed at point " + std::to_string(at));
            const fs::path w = dir_ / (std::string(command) + std::to_string(at));
            std::vector<std::string> init = {"init", w.string()};
            init.insert(init.end(), options.begin(), options.end());
            const bool resetting = std::string(command) == "reset";
            if (resetting) {
                ASSERT_EQ(run(init).status, 0);
            }
            const std::vector<std::string> run1 = resetting ? std::vector<std::string>{"reset", w.string()} : init;
            ::setenv("TVMWORLD_TEST_INTERRUPT_AT", std::to_string(at).c_str(), 1);
            // The tool inherits the variable from this process. It is unset right after, so that
            // the second attempt runs to its end.
            ToolRun r = run(run1);
            ::unsetenv("TVMWORLD_TEST_INTERRUPT_AT");
            if (r.status == 0) break;  // past the last point
            ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
            ++killed;
            // Killed once the world was whole (only the tidying left): init
            // refuses it as any world, and the leftovers change nothing.
            const bool whole = fs::exists(w / "world.ini") && !fs::exists(w / ".tvmworld-incomplete");
            // A reset killed before its mark leaves the old world whole.
            if (resetting && !fs::exists(w / ".tvmworld-incomplete")) {
                // What the tool keeps for itself starts with ".tvmworld-" and is set aside; the
                // rest must still be the old world, untouched.
                auto left = wholeFolder(w);
                std::erase_if(left, [](const auto& e) { return e.first.rfind(".tvmworld-", 0) == 0; });
                expectSameFolder(reference, left);
            }
            ToolRun again = run(run1);
            auto now = wholeFolder(w);
            // Only here may leftovers remain, because init refuses and tidies nothing. In the
            // other cases the command has run to its end, so the comparison is exact and a
            // forgotten leftover fails it.
            if (whole && !resetting) {
                EXPECT_NE(again.err.find("already holds a world"), std::string::npos) << again.err;
                std::erase_if(now, [](const auto& e) { return e.first.rfind(".tvmworld-", 0) == 0; });
            } else {
                ASSERT_EQ(again.status, 0) << again.err;
            }
            expectSameFolder(reference, now);
            fs::remove_all(w);
        }
        // Keeps the test from passing for nothing: if the tool ignored the variable, the first run
        // would end with 0 and the loop would stop without a single kill.
        EXPECT_GE(killed, 8) << command;
    }
}

// What an expansion and a pre-installation hold keeps init and reset out,
// and the other way round; neither waits when told not to.
TEST(WorldLocks, WorkAndRemakingExcludeEachOther) {
    test::TempWorld w;
    // Expects the remake lock to be refused with a WorldError whose text contains `says`; getting
    // the lock is the failure.
    const auto remakeRefused = [&](const char* says) {
        try {
            RemakeLock remake(w.root());
            ADD_FAILURE() << "remade while in use";
        } catch (const WorldError& e) {
            EXPECT_NE(e.text().find(says), std::string::npos) << e.text();
        }
    };
    {
        // A wait of 0 ms means try once. Each block ends before the next begins, so its locks are
        // gone by then.
        const WorkLock expansion("POSTE1", std::chrono::milliseconds(0));
        remakeRefused("is in use");
    }
    {
        const WorldUse preinstallation{std::chrono::milliseconds(0)};
        const WorldUse another{std::chrono::milliseconds(0)};  // shared: two runs may hold it
        remakeRefused("is in use");
    }
    {
        const RemakeLock remake(w.root());
        EXPECT_THROW(WorkLock("POSTE1", std::chrono::milliseconds(0)), WorldError);
        EXPECT_THROW(WorldUse{std::chrono::milliseconds(0)}, WorldError);
    }
    // Succeeds only if everything above has let go, including the two attempts that threw; an
    // exception here would fail the test.
    const RemakeLock free(w.root());
}

}  // namespace
}  // namespace tvm::platform
