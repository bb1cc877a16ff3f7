// The LAN of a small world (six computers, two workgroups, one switched
// off), made once for the binary and taken down at its end, even when the
// binary dies: a guard process takes it down when its pipe closes.
#include <fcntl.h>
#include <sched.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "network/analysis.h"
#include "network/enumeration.h"
#include "network/list_files.h"
#include "platform/files.h"
#include "platform/session.h"
#include "platform/text.h"
#include "platform/wnet.h"
#include "worldtools/worldgen.h"
#include "tests/support/temp_world.h"
#include "tests/support/tool_run.h"
#include "worldtools/lan.h"
#include "worldtools/tests/lan_host.h"

namespace tvm::worldtools {
namespace {

namespace fs = std::filesystem;
using tvm::cp1252ToUtf8;
using tvm::utf8ToCp1252;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Set once in LanEnvironment::SetUp, before the first test runs, and read by the helpers and tests
// below. They all work on this one LAN, so a test that disturbs it must put it back.
fs::path gRoot;

platform::WorldSpec lanWorld() {
    auto computer = [](const char* name, const char* wg, const char* remarkUtf8) {
        platform::ComputerSpec c;
        c.name = name;
        c.workgroup = wg;
        // The source text is UTF-8, while the specification and the browse lists hold remarks in
        // code page 1252.
        c.remark = utf8ToCp1252(remarkUtf8);
        return c;
    };
    platform::WorldSpec w;
    w.computers = {computer("POSTE1", "ECOLE", "Salle 1"),
                   computer("POSTE2", "ECOLE", "Poste élève"),
                   computer("POSTE3", "ECOLE", "Éteint"),
                   computer("POSTE4", "ECOLE", ""),
                   computer("DIRECTION", "ADMIN", "Bureau"),
                   computer("SECRETARIAT", "ADMIN", ""),
                   computer("ABSENT", "VIDE", "")};
    // ABSENT is the one computer of VIDE, so with it off that workgroup has no master; the "net
    // view" test relies on this for its error 6118.
    w.computers[6].switchedOn = false;
    w.computers[2].switchedOn = false;
    // POSTE4 runs and is announced but has nothing to share: it appears among the servers and
    // yields an empty share list.
    w.computers[3].shares.clear();
    // The share DONNEES lies on D:, so the drive list must name D too; a file written to that
    // share is looked for under drives/D.
    w.computers[5].shares = {{"C", 'C'}, {"DONNEES", 'D'}};
    w.computers[5].drives = {'A', 'C', 'D'};
    return w;
}

std::string nsOfComputer(const std::string& name) {
    for (const auto& c : lanComputers(gRoot))
        if (c.name == name) return c.ns;
    // An unknown name fails the test but does not stop it: the caller goes on with an empty
    // namespace name.
    ADD_FAILURE() << "no computer " << name;
    return {};
}

std::string addressOf(const std::string& name) {
    for (const auto& c : lanComputers(gRoot))
        if (c.name == name) return c.address;
    return {};
}

// Keeps the first half of each pair and sorts, so that comparisons do not depend on the order in
// which a server lists its entries.
std::vector<std::string> names(const Entries& e) {
    std::vector<std::string> out;
    for (const auto& [n, r] : e) out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
}

// Waits (bounded) until `pred` holds.
template <typename P>
bool within(std::chrono::seconds limit, P pred) {
    // Polls every half second. The limit is checked between calls, so a predicate that blocks can
    // run past it.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // One last try after the deadline, so that a condition that came true during the last sleep
    // still counts.
    return pred();
}

TEST(LanBrowsing, MastersListTheSwitchedOnComputersWithTheirRemarks) {
    const std::string from = nsOfComputer("POSTE1");
    const BrowseList ecole = browse(gRoot, from, "ECOLE", {});
    ASSERT_EQ(ecole.error, "");
    Entries servers = ecole.servers, workgroups = ecole.workgroups;
    std::sort(servers.begin(), servers.end());
    std::sort(workgroups.begin(), workgroups.end());
    // POSTE3 is missing because it is switched off. The lists are sorted first, since the order of
    // the answer is not what is tested here.
    EXPECT_EQ(servers, (Entries{{"POSTE1", "Salle 1"}, {"POSTE2", utf8ToCp1252("Poste élève")}, {"POSTE4", ""}}));
    // Each workgroup comes with its master's name. VIDE is absent: no computer of it runs.
    EXPECT_EQ(workgroups, (Entries{{"ADMIN", "DIRECTION"}, {"ECOLE", "POSTE1"}}));
    const BrowseList admin = browse(gRoot, from, "ADMIN", {});
    ASSERT_EQ(admin.error, "");
    Entries adminServers = admin.servers;
    std::sort(adminServers.begin(), adminServers.end());
    EXPECT_EQ(adminServers, (Entries{{"DIRECTION", "Bureau"}, {"SECRETARIAT", ""}}));
}

TEST(LanBrowsing, SharesListedByAddressAreTheDiskSharesOfNetworkIni) {
    const struct {
        const char* computer;
        // Kept in alphabetical order, because names() sorts what was found before the two are
        // compared.
        std::vector<std::string> shares;
    } cases[] = {{"SECRETARIAT", {"C", "DONNEES"}}, {"POSTE1", {"C"}}, {"POSTE4", {}}};
    for (const auto& c : cases) {
        // With an empty workgroup and an address, browse asks that one computer for its shares
        // instead of asking a master for its list.
        const BrowseList l = browse(gRoot, nsOfComputer("POSTE2"), {}, addressOf(c.computer));
        EXPECT_EQ(l.error, "") << c.computer;
        EXPECT_EQ(names(l.shares), c.shares) << c.computer;
    }
}

TEST(LanBrowsing, AnUpOverARunningLanIsRefused) {
    try {
        lanUp(gRoot);
        ADD_FAILURE() << "a second up went through";
    } catch (const LanError& e) {
        EXPECT_NE(std::string(e.what()).find("already up"), std::string::npos) << e.what();
    }
    // The refusal must leave the running LAN alone: its namespaces are still there for the tests
    // that follow.
    EXPECT_FALSE(lanNamespaces(gRoot).empty());
}

TEST(LanTool, StatusTellsAddressesDaemonsAndTheMastersLists) {
    test::TempFolder scratch("tvmlan");
    const auto r = test::runTool("tvmworld", {"lan", "status", gRoot.string()}, scratch.folder());
    ASSERT_EQ(r.status, 0) << r.err;
    // A computer that is off keeps its line and its address, with "off" where the others show
    // their daemons.
    EXPECT_NE(r.out.find("POSTE3  10.77.0.3  ECOLE  off\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("POSTE1  10.77.0.1  ECOLE (preferred master)  nmbd "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("workgroup ADMIN, master DIRECTION:\n  \\\\DIRECTION  \"Bureau\"\n"), std::string::npos)
        << r.out;
    // The tool prints remarks in UTF-8, unlike browse(), whose remarks are compared in code page
    // 1252.
    EXPECT_NE(r.out.find("  \\\\POSTE2  \"Poste élève\"\n"), std::string::npos) << r.out;
}

TEST(LanTool, ExecRunsInTheRunningComputersHostWithItsWorld) {
    test::TempFolder scratch("tvmlan");
    const auto r = test::runTool(
        "tvmworld",
        {"lan", "exec", gRoot.string(), "--", "sh", "-c", "echo \"$TVM_WORLD\"; ip -o -4 addr show eth0; exit 7"},
        scratch.folder());
    // The 7 is the exit status of the command run in the host; exec must hand it on unchanged.
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), gRoot.string());
    EXPECT_NE(r.out.find(" 10.77.0.1/16 "), std::string::npos) << r.out;
    // Without --on the command ran in POSTE1's host; with it, it must see the address of the named
    // computer and not POSTE1's.
    const auto other = test::runTool(
        "tvmworld", {"lan", "exec", gRoot.string(), "--on", "SECRETARIAT", "--", "ip", "-o", "-4", "addr"},
        scratch.folder());
    EXPECT_NE(other.out.find(" 10.77.0.6/16 "), std::string::npos) << other.out << other.err;
    // The slash ends the address, so that the search cannot match a longer one such as 10.77.0.12.
    EXPECT_EQ(other.out.find("10.77.0.1/"), std::string::npos) << other.out;
    // Names its Samba client resolves are kept in the LAN's own /run/samba,
    // never in the machine's, where another LAN's programs would find them.
    const auto cache =
        test::runTool("tvmworld", {"lan", "exec", gRoot.string(), "--", "sh", "-c", "touch /run/samba/tvm-exec-probe"},
                      scratch.folder());
    EXPECT_EQ(cache.status, 0) << cache.err;
    EXPECT_TRUE(fs::exists(gRoot / "lan" / "client-run" / "tvm-exec-probe"));
    EXPECT_FALSE(fs::exists("/run/samba/tvm-exec-probe"));
}

TEST(LanTool, WithoutRootUpSaysWhyInOneLine) {
    // A copy the unprivileged user can reach: the checkout may lie in a
    // folder that only its owner enters.
    std::string binTemplate = "/tmp/tvmlan-bin-XXXXXX";
    // mkdtemp writes the final name over the X's in the string itself, which is why the path is
    // taken from binTemplate only afterwards.
    ASSERT_NE(::mkdtemp(binTemplate.data()), nullptr);
    const fs::path bin = binTemplate;
    // Declared as soon as the folder exists: a failing ASSERT returns from the test at once, and
    // the destructor then still removes the copy. The error code keeps the removal from throwing.
    struct RemoveBin {
        fs::path folder;
        ~RemoveBin() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } removeBin{bin};
    const auto reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp creates the folder for its owner alone, so the child could not reach the program
    // after giving up root.
    fs::permissions(bin, reachable);
    // The tool is built beside the test binary, and /proc/self/exe finds it whatever the current
    // folder is.
    fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "tvmworld", bin / "tvmworld");
    fs::permissions(bin / "tvmworld", reachable);
    const std::string tvmworld = (bin / "tvmworld").string();
    const std::string root = gRoot.string();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        // The order matters: once the user is changed, the process may no longer change its
        // groups. Exit status 99 (privileges not dropped) and 98 (program not started) differ from
        // the tool's own 1, so the check below tells them apart.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        ::execl(tvmworld.c_str(), tvmworld.c_str(), "lan", "up", root.c_str(), static_cast<char*>(nullptr));
        ::_exit(98);
    }
    ::close(fds[1]);
    // The read loop ends when the last writing end of the pipe closes. The parent has just closed
    // its own; holding it open would make the loop wait for ever.
    std::string err;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The whole of the error output is compared, not a part, so a second line of any kind would
    // fail the test.
    EXPECT_EQ(err, "tvmworld: the LAN needs root (network namespaces, Samba's daemons): run it with sudo\n");
}

TEST(LanTool, WrongFaultsAreUsageErrors) {
    test::TempFolder scratch("tvmlan");
    // Status 2 goes with a command line that is malformed (unknown word, missing, extra or
    // unreadable value); status 1 with one that reads well but asks for something impossible, such
    // as a loss of 101 per cent or a computer that does not exist.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{"POSTE1", "bogus"}, 2, "lan fault wants off, on, cut, mend, slow MS or loss PCT"},
        {{"POSTE1", "loss"}, 2, "lan fault loss wants one number"},
        {{"POSTE1", "cut", "3"}, 2, "lan fault cut takes no value"},
        {{"POSTE1", "loss", "x"}, 2, "'x' is not a number"},
        {{"POSTE1", "loss", "101"}, 1, "loss wants a percentage from 0 to 100"},
        {{"NOBODY", "off"}, 1, "no computer named NOBODY in the LAN"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"lan", "fault", gRoot.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = test::runTool("tvmworld", args, scratch.folder());
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// "net view" as the command interpreter stand-in prints it inside a host:
// the master's list of its workgroup, or the error line without a master.
TEST(LanBrowsing, NetViewListsTheWorkgroupFromItsMaster) {
    test::TempFolder scratch("tvmlan");
    const fs::path tvmcommand = fs::read_symlink("/proc/self/exe").parent_path() / "tvmcommand";
    // The remark starts at column 26: "\\POSTE1" is 8 characters and 18 spaces follow, as 12
    // follow the 14 of "Nom de serveur". POSTE4 has no remark and no padding. The string is split
    // after \xE9 because the next letter, e, is a hexadecimal digit and would be read as part of
    // the escape.
    const std::string ok = std::string("Serveurs disponibles dans le groupe de travail ECOLE.\r\n\r\n") +
                           "Nom de serveur            Remarque\r\n\r\n" + std::string(79, '-') + "\r\n" +
                           "\\\\POSTE1                  Salle 1\r\n" + "\\\\POSTE2                  Poste " +
                           utf8ToCp1252("élève") + "\r\n\\\\POSTE4\r\nLa commande s'est termin\xE9" +
                           "e correctement.\r\n";
    // ABSENT is switched off but its host can still be entered, so the command runs there, finds
    // no master for VIDE and writes the error line as its listing.
    const struct {
        const char* computer;
        std::string listing;
    } cases[] = {
        {"POSTE2", ok},
        {"ABSENT", "Erreur 6118: La liste des serveurs de ce groupe de travail n'est pas disponible actuellement.\r\n"},
    };
    for (const auto& c : cases) {
        const auto r =
            test::runTool("tvmworld",
                          {"lan", "exec", gRoot.string(), "--on", c.computer, "--", tvmcommand.string(), "--world",
                           gRoot.string(), "--computer", c.computer, "--net-view-create", "C:\\liste.dat"},
                          scratch.folder());
        // The status is 0 in both cases: the failure of "net view" is told in the file, not by the
        // exit status.
        EXPECT_EQ(r.status, 0) << r.err;
        // C:\liste.dat of a computer is the file of that name in its drives/C folder below the
        // world.
        EXPECT_EQ(test::slurp(gRoot / "computers" / c.computer / "drives/C/liste.dat"), c.listing) << c.computer;
    }
}

// Under "discover = browse" a share is reached by the computer's name over
// SMB: what is written there lands in that computer's drive folder.
TEST(LanBrowsing, SharesAreReachedByName) {
    test::TempFolder scratch("tvmlan");
    const fs::path tvmcommand = fs::read_symlink("/proc/self/exe").parent_path() / "tvmcommand";
    // The last case names a computer that answers but a share it does not have, which gives error
    // 67; a computer that does not answer gives error 53, checked in the fault test.
    const struct {
        const char* path;
        int status;
        const char* err;
        const char* lands;  // below the world, or nullptr
    } cases[] = {
        {"\\\\POSTE2\\C\\vue.txt", 0, "", "computers/POSTE2/drives/C/vue.txt"},
        {"\\\\SECRETARIAT\\DONNEES\\vue.txt", 0, "", "computers/SECRETARIAT/drives/D/vue.txt"},
        {"\\\\POSTE2\\NOPE\\vue.txt", 1, "(error 67)", nullptr},
    };
    for (const auto& c : cases) {
        const auto r = test::runTool("tvmworld",
                                     {"lan", "exec", gRoot.string(), "--", tvmcommand.string(), "--world",
                                      gRoot.string(), "--computer", "POSTE1", "--net-view-create", c.path},
                                     scratch.folder());
        EXPECT_EQ(r.status, c.status) << c.path << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.lands) {
            // The heading names ECOLE because the command runs as POSTE1, whatever computer the
            // file is written to.
            EXPECT_NE(test::slurp(gRoot / c.lands).find("Serveurs disponibles dans le groupe de travail ECOLE."),
                      std::string::npos)
                << c.path;
        }
    }
}

// The neighbourhood walked as the installer walks it, from inside POSTE1's
// host: every remote name with its comment, or the error of a container.
std::string walk(const win::NETRESOURCEA* container, int depth) {
    win::HANDLE h = nullptr;
    const std::string name = container && container->lpRemoteName ? container->lpRemoteName : "(top)";
    // A container that cannot be opened becomes a line of the result, so the caller can compare
    // errors in the same text as the names: "\\POSTE3: error 53".
    if (const uint32_t rc = win::WNetOpenEnumA(win::RESOURCE_GLOBALNET, win::RESOURCETYPE_ANY, 0, container, &h))
        return std::string(static_cast<size_t>(depth), ' ') + name + ": error " + std::to_string(rc) + "\n";
    std::string out;
    std::vector<char> buffer(16384);
    while (true) {
        // Both are read and overwritten by the call, so they are set again on each pass. The count
        // of 0xFFFFFFFF asks for as many entries as the buffer holds.
        uint32_t count = 0xFFFFFFFF, size = static_cast<uint32_t>(buffer.size());
        const uint32_t rc = win::WNetEnumResourceA(h, &count, buffer.data(), &size);
        // The buffer was too small for even one entry, and size now says how much is needed; the
        // same request is made again with that much room.
        if (rc == win::ERROR_MORE_DATA) {
            buffer.resize(size);
            continue;
        }
        // The normal end of the list and a failure midway both stop here, keeping the names found
        // so far.
        if (rc != 0) break;
        for (uint32_t i = 0; i < count; ++i) {
            win::NETRESOURCEA r;
            // The buffer is plain bytes, so the entry is copied into a properly aligned structure.
            // Its name and comment pointers are not copied with their text, so the buffer must
            // outlive their use, including the recursive call, which fills a buffer of its own.
            std::memcpy(&r, buffer.data() + i * sizeof r, sizeof r);
            out += std::string(static_cast<size_t>(depth), ' ') + r.lpRemoteName +
                   (r.lpComment && *r.lpComment ? std::string(" \"") + r.lpComment + "\"" : "") + "\n";
            // A container is walked before its next neighbour, one space deeper, so the text reads
            // as a tree: provider, workgroup, computer, share.
            if (r.dwUsage & win::RESOURCEUSAGE_CONTAINER) out += walk(&r, depth + 1);
        }
    }
    win::WNetCloseEnum(h);
    return out;
}

TEST(LanBrowsing, TheNeighbourhoodIsWalkedFromTheMasters) {
    // The body runs in a forked child, since entering a namespace affects the calling thread; the
    // child has its own copy of gRoot and opens its own session.
    const test::HostRun r = test::runInHost(nsOfComputer("POSTE1"), [] {
        platform::ScopedSession session(std::make_shared<platform::Session>(platform::World::load(gRoot)));
        std::string out = walk(nullptr, 0);
        // POSTE3 is off and so is not met in the walk; it is opened directly to see the error. The
        // structure points into the string remote, which must stay alive until walk returns.
        win::NETRESOURCEA off{};
        std::string remote = "\\\\POSTE3";
        off.dwUsage = win::RESOURCEUSAGE_CONTAINER;
        off.lpRemoteName = remote.data();
        return out + walk(&off, 0);
    });
    const std::string& got = r.out;
    EXPECT_EQ(r.status, 0);
    const std::string provider = "R\xE9seau Microsoft Windows";
    // Indentation shows the level: 1 for a workgroup, 2 for a computer, 3 for a share. POSTE4 has
    // no line below it, and VIDE does not appear.
    EXPECT_EQ(got, provider + "\n ADMIN\n  \\\\DIRECTION \"Bureau\"\n   \\\\DIRECTION\\C\n  \\\\SECRETARIAT\n" +
                       "   \\\\SECRETARIAT\\C\n   \\\\SECRETARIAT\\DONNEES\n ECOLE\n  \\\\POSTE1 \"Salle 1\"\n" +
                       "   \\\\POSTE1\\C\n  \\\\POSTE2 \"Poste " + utf8ToCp1252("élève") + "\"\n   \\\\POSTE2\\C\n" +
                       "  \\\\POSTE4\n\\\\POSTE3: error 53\n");
}

// The analysis as the installer makes it on the running computer: on
// Windows 98 "net view" alone (c:\liste.dat), on Windows ME the walk of the
// neighbourhood too (c:\listo.dat), whose names the computer list merges
// with the listing's. From real browsing inside POSTE1's host both files
// hold what the same analysis writes over the folders of the same world,
// the walk's names in the masters' order.
std::pair<std::string, std::string> analysisFiles(const fs::path& root, bool walk) {
    platform::ScopedSession session(std::make_shared<platform::Session>(platform::World::load(root)));
    // Both files must go first: the analysis runs twice over the LAN's world, and a complete
    // listing left from the first run would end the wait below at once.
    network::deleteIfExists(network::kListeDat);
    network::deleteIfExists(network::kListoDat);
    if (walk) network::enumerateNetwork();
    network::startNetView();
    // The listing is written by a process of its own, whole, at its end.
    const fs::path liste = platform::session().world().driveFolder("POSTE1", 'C') / "liste.dat";
    // Either ending counts as finished: the closing sentence of a full listing or an error line.
    // The result of the wait is not used; after a time-out the text read below is simply compared
    // as it is.
    within(std::chrono::seconds(60), [&] {
        const std::string text = test::slurp(liste);
        return text.ends_with("correctement.\r\n") || text.starts_with("Erreur");
    });
    const fs::path listo = platform::session().world().driveFolder("POSTE1", 'C') / "listo.dat";
    return {test::slurp(liste), fs::exists(listo) ? test::slurp(listo) : "<none>"};
}

TEST(LanAnalysis, NetViewAndTheWalkFindWhatTheFoldersFind) {
    test::TempFolder scratch("tvmlan");
    const fs::path folders = scratch.folder() / "folders";
    // The same specification as the LAN's world, without browsing switched on, so this one is
    // analysed through its folders.
    platform::createWorld(folders, lanWorld());
    for (const bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "Windows ME: the walk and net view" : "Windows 98: net view");
        const auto expected = analysisFiles(folders, walk);
        const test::HostRun r = test::runInHost(nsOfComputer("POSTE1"), [&] {
            const auto files = analysisFiles(gRoot, walk);
            // The child can hand back one string only, so the two texts are joined by a null
            // character, which the parent looks for to split them again.
            return files.first + '\0' + files.second;
        });
        const std::string& got = r.out;
        EXPECT_EQ(r.status, 0);
        const size_t cut = got.find('\0');
        ASSERT_NE(cut, std::string::npos) << got;
        EXPECT_EQ(got.substr(0, cut), expected.first);
        // The same names; in the order the masters list them (workgroups and
        // computers by name), where the folder world follows network.ini.
        auto lines = [](const std::string& text) {
            std::vector<std::string> out;
            // Only text closed by a line end counts: "A\r\nB\r\n" gives A and B, and anything
            // after the last line end is dropped.
            for (size_t at = 0, nl; (nl = text.find("\r\n", at)) != std::string::npos; at = nl + 2)
                out.push_back(text.substr(at, nl - at));
            return out;
        };
        auto sorted = [](std::vector<std::string> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        const std::string walked = got.substr(cut + 1);
        EXPECT_EQ(sorted(lines(walked)), sorted(lines(expected.second))) << walked;
        if (walk) {
            // ADMIN's computers come before ECOLE's, by name within each. POSTE4, which shares
            // nothing, is not in the walk's file.
            EXPECT_EQ(lines(walked), (std::vector<std::string>{"DIRECTION", "SECRETARIAT", "POSTE1", "POSTE2"}));
        }
        // Two listings that both found nothing would also be equal, so the expected one is checked
        // for a name it must hold.
        EXPECT_NE(expected.first.find("\\\\POSTE2"), std::string::npos) << expected.first;
        if (walk) {
            EXPECT_NE(expected.second.find("SECRETARIAT"), std::string::npos) << expected.second;
        }
    }
}

// Each fault makes POSTE2's shares unreachable from POSTE1, and its
// opposite makes them reachable again; the LAN is left as it was found.
TEST(LanFaults, OffAndCutMakeASharesComputerUnreachableUntilUndone) {
    const std::string from = nsOfComputer("POSTE1"), target = addressOf("POSTE2");
    auto reachable = [&] {
        const BrowseList l = browse(gRoot, from, {}, target, std::chrono::seconds(8));
        return l.error.empty() && names(l.shares) == std::vector<std::string>{"C"};
    };
    // Without this starting point the unreachable checks below would prove nothing.
    ASSERT_TRUE(reachable());
    // Loss is undone by the same fault with another value: 100 per cent sets it, and the 0 passed
    // with every undo clears it.
    const struct {
        LanFault fault, undo;
        int value;
        const char* what;
    } cases[] = {{LanFault::Off, LanFault::On, 0, "off"},
                 {LanFault::Cut, LanFault::Mend, 0, "cut"},
                 {LanFault::Loss, LanFault::Loss, 100, "loss 100"}};
    const fs::path tvmcommand = fs::read_symlink("/proc/self/exe").parent_path() / "tvmcommand";
    for (const auto& c : cases) {
        lanFault(gRoot, "POSTE2", c.fault, c.value);
        EXPECT_FALSE(reachable()) << c.what;
        if (c.fault == LanFault::Off) {
            // Its name no longer answers: the path is not found, as for an
            // address that does not answer.
            test::TempFolder scratch("tvmlan");
            const auto r =
                test::runTool("tvmworld",
                              {"lan", "exec", gRoot.string(), "--", tvmcommand.string(), "--world", gRoot.string(),
                               "--computer", "POSTE1", "--net-view-create", "\\\\POSTE2\\C\\vue.txt"},
                              scratch.folder());
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("(error 53)"), std::string::npos) << r.err;
        }
        lanFault(gRoot, "POSTE2", c.undo, 0);
        // The undo need not take effect at once, so the share is polled for up to thirty seconds.
        EXPECT_TRUE(within(std::chrono::seconds(30), reachable)) << c.what;
    }
    // A slow link delays each way by its MS: a connection takes a round
    // trip at least, and the shares are still there.
    lanFault(gRoot, "POSTE2", LanFault::Slow, 150);
    test::TempFolder scratch("tvmlan");
    // Times one TCP connection with bash's /dev/tcp, from nanoseconds to milliseconds. A delay of
    // 150 ms each way makes the round trip at least 300 ms.
    const auto r = test::runTool(
        "tvmworld",
        {"lan", "exec", gRoot.string(), "--", "bash", "-c",
         "s=$(date +%s%N); exec 3<>/dev/tcp/" + target + "/445 && echo $(( ($(date +%s%N) - s) / 1000000 ))"},
        scratch.folder());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(std::atoi(r.out.c_str()), 300) << r.out;
    EXPECT_TRUE(reachable());
    lanFault(gRoot, "POSTE2", LanFault::Slow, 0);
    EXPECT_TRUE(reachable());
    // Switched on again, it announces itself to its master once more.
    EXPECT_TRUE(within(std::chrono::seconds(120), [&] {
        // Other tests expect POSTE2 in this list, so the test waits for its return before it
        // leaves the LAN to them.
        const auto l = browse(gRoot, from, "ECOLE", {});
        return std::any_of(l.servers.begin(), l.servers.end(), [](const auto& e) { return e.first == "POSTE2"; });
    }));
}

// A delay line changed to another delay, then taken out: each step leaves
// one line (or none) on the cable, and the status says so.
TEST(LanFaults, ASlowLinkTakesANewDelayAndComesOut) {
    auto statusLine = [] {
        const std::string s = lanStatus(gRoot);
        const size_t at = s.find("POSTE4  10.77.0.4  ");
        return at == std::string::npos ? std::string() : s.substr(at, s.find('\n', at) - at);
    };
    // The second 0 takes out a delay that is already gone, which must succeed and change nothing.
    const struct {
        int ms;
        const char* shown;  // the end of the computer's status line
    } steps[] = {{100, "  [slow 100 ms]"}, {40, "  [slow 40 ms]"}, {0, ""}, {0, ""}};
    for (const auto& s : steps) {
        test::TempFolder scratch("tvmlan");
        const auto r = test::runTool(
            "tvmworld", {"lan", "fault", gRoot.string(), "POSTE4", "slow", std::to_string(s.ms)}, scratch.folder());
        EXPECT_EQ(r.status, 0) << s.ms << ": " << r.err;
        const std::string line = statusLine();
        EXPECT_TRUE(line.ends_with(s.shown)) << s.ms << ": " << line;
        // The first marker must be the one at the end. For "  [slow 40 ms]", 14 characters, it
        // starts at the line's length less 14, plus 2 for the spaces; a marker left from the 100
        // ms step would be found earlier.
        EXPECT_EQ(line.find("[slow"), s.ms ? line.size() - std::strlen(s.shown) + 2 : std::string::npos) << line;
    }
    // Out for good: no delay line of it is left running.
    int lines = 0;
    // POSTE4 is the fourth computer, hence the 4 in the path. A process with this path on its
    // command line belongs to its delay line.
    for (const auto& e : fs::directory_iterator("/proc"))
        if (test::slurp(e.path() / "cmdline").find((gRoot / "lan/4/vde").string()) != std::string::npos) ++lines;
    EXPECT_EQ(lines, 0);
}

// The processes of the LAN's namespaces, for the check that down ends them all.
std::vector<pid_t> lanProcesses() {
    std::vector<pid_t> out;
    for (const auto& ns : lanNamespaces(gRoot)) {
        // A process is in a namespace when its ns/net and the file under /run/netns have the same
        // inode on the same device.
        struct stat want {};
        if (::stat(("/run/netns/" + ns).c_str(), &want) != 0) continue;
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string n = e.path().filename().string();
            if (n.find_first_not_of("0123456789") != std::string::npos) continue;
            struct stat st {};
            // A process may end between the listing of /proc and this call; stat then fails and it
            // is left out.
            if (::stat((e.path() / "ns/net").c_str(), &st) == 0 && st.st_ino == want.st_ino && st.st_dev == want.st_dev)
                out.push_back(static_cast<pid_t>(std::stol(n)));
        }
    }
    return out;
}

// GoogleTest calls SetUp once before all tests and TearDown once after them, so the slow start of
// the LAN is paid for once. TearDown is itself a test: it checks that taking the LAN down ends its
// processes and removes its namespaces and its folder.
class LanEnvironment : public testing::Environment {
public:
    void SetUp() override {
        gRoot = fs::canonical(folder_.folder()) / "world";
        platform::World w = platform::createWorld(gRoot, lanWorld());
        w.desc().network.browse = true;  // the platform finds the network by browsing
        // Saved before the LAN goes up, because the tools and the sessions of the tests load the
        // world from its folder.
        w.save();
        // Made before lanUp, so that a LAN left half up by a failure or a killed process is taken
        // down as well.
        guard_ = std::make_unique<test::LanDownAtExit>(gRoot);
        LanUpOptions o;
        o.wait = std::chrono::seconds(150);
        lanUp(gRoot, o);
    }
    void TearDown() override {
        // Collected while the LAN is up: once its namespaces are gone there is nothing left to
        // find its processes by.
        const auto pids = lanProcesses();
        // Five of the seven computers are on, with two daemons each.
        EXPECT_GE(pids.size(), 10u);  // nmbd and smbd of five computers at least
        EXPECT_FALSE(lanDown(gRoot).empty());
        EXPECT_EQ(lanNamespaces(gRoot), std::vector<std::string>{});
        // Ended: gone, or a zombie that init has yet to reap.
        for (pid_t p : pids)
            EXPECT_TRUE(within(std::chrono::seconds(10),
                               [p] {
                                   // The file starts with the process number, its name in brackets
                                   // and its state, as in "123 (smbd) Z". If it cannot be read,
                                   // the process is gone.
                                   std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
                                   std::string pid, name, state;
                                   return !(stat >> pid >> name >> state) || state == "Z";
                               }))
                << "process " << p << " still runs";
        EXPECT_FALSE(fs::exists(gRoot / "lan"));
        EXPECT_TRUE(lanDown(gRoot).empty()) << "a second down found something";
        // Closes the guard's pipe and waits for its child, which calls lanDown once more on this
        // root; the folder is removed only after that.
        guard_.reset();
        std::error_code ec;
        fs::remove_all(folder_.folder(), ec);
    }

private:
    test::TempFolder folder_{"tvmlan"};
    // A pointer, because the guard needs the root that SetUp works out. Declared after folder_, it
    // is destroyed first, so its child is done before the folder goes.
    std::unique_ptr<test::LanDownAtExit> guard_;
};

}  // namespace
}  // namespace tvm::worldtools

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Asked before the environment is registered, so that nothing is created on a machine that
    // cannot run the LAN; status 77 reports the skip.
    if (auto why = tvm::worldtools::lanUnavailable()) {
        std::printf("lan_tests skipped: %s\n", why->c_str());
        return 77;
    }
    // GoogleTest takes ownership of the environment and deletes it.
    testing::AddGlobalTestEnvironment(new tvm::worldtools::LanEnvironment);
    return RUN_ALL_TESTS();
}
