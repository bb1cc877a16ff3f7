// The SMB servers of a world (tvmworld serve): which computers get one, that
// they listen on the loopback only and export the drive folders, and that
// stopping them leaves no process behind and network.ini as it was.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/errors.h"
#include "worldtools/samba_launcher.h"
#include "platform/world/world.h"
#include "worldtools/worldgen.h"
#include "tests/support/temp_world.h"

extern char** environ;

namespace tvm::platform {
namespace {

// A file's bytes, or what could be read of them: a process's files under
// /proc vanish when it ends, and a read then fails (ESRCH), which is no error here.
std::string slurp(const fs::path& p) {
    std::string out;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    for (int i = 0; i < 16384; ++i) {  // at most 1 GiB
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

struct ProgramRun {
    int status = -1;
    std::string out;  // stdout and stderr
};

// Runs a program (argv, no shell) and waits for it.
ProgramRun runProgram(std::vector<std::string> args, const fs::path& outFile) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    ProgramRun r;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(outFile);
    return r;
}

// Processes whose command line carries the server's configuration file.
std::vector<pid_t> processesOf(const fs::path& configFile) {
    const std::string arg = "--configfile=" + configFile.string();
    std::vector<pid_t> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = slurp(e.path() / "cmdline");
        for (size_t at = 0; at < cmdline.size();) {
            size_t nul = cmdline.find('\0', at);
            if (nul == std::string::npos) nul = cmdline.size();
            if (cmdline.compare(at, nul - at, arg) == 0) {
                out.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
            at = nul + 1;
        }
    }
    return out;
}

// Local addresses (as /proc/net/tcp* spells them) of the listening sockets on a port.
std::vector<std::string> listenersOn(uint16_t port) {
    std::vector<std::string> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const size_t colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos) continue;
            if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) out.push_back(local.substr(0, colon));
        }
    }
    return out;
}

// A process that runs: a zombie whose parent has not reaped it yet (an
// orphan waits for the system's first process) has ended.
bool alive(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A port of the loopback held by this test, as another program would hold it.
struct HeldPort {
    int fd = -1;
    uint16_t port = 0;
    explicit HeldPort(uint16_t from) {
        for (uint16_t p = from; p < from + 200 && fd < 0; ++p) {
            int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(p);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s, 1) == 0) {
                fd = s;
                port = p;
            } else {
                ::close(s);
            }
        }
    }
    ~HeldPort() {
        if (fd >= 0) ::close(fd);
    }
};

// Stops what a test started, even when the test fails half-way: the
// programs it spawned (a tvmworld serve), each by its pid, then every server
// recorded under the world (detached ones too), whose smbd are reaped when
// they are children of this process. Declared after the world it stops.
class StopsWhatItStarted {
public:
    explicit StopsWhatItStarted(fs::path root) : root_(std::move(root)) {}
    StopsWhatItStarted(const StopsWhatItStarted&) = delete;
    StopsWhatItStarted& operator=(const StopsWhatItStarted&) = delete;
    void spawned(pid_t pid) { spawned_.push_back(pid); }
    void servers(const std::vector<SmbServer>& servers) {
        for (const auto& s : servers) servers_.push_back(s.pid);
    }
    ~StopsWhatItStarted() {
        for (pid_t pid : spawned_) {
            // Only a child not reaped yet: a pid reaped is no longer ours to signal.
            if (::waitpid(pid, nullptr, WNOHANG) != 0) continue;
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 1500 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
        try {
            stopRecordedSmbServers(root_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "servers left running: " << e.what();
        }
        for (pid_t pid : servers_)
            if (pid > 0) ::waitpid(pid, nullptr, WNOHANG);
    }

private:
    fs::path root_;
    std::vector<pid_t> spawned_;
    std::vector<pid_t> servers_;
};

class SmbServe : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "smbd serves its guests as root here; run the tests as root";
        ASSERT_EQ(::access("/usr/sbin/smbd", X_OK), 0) << "smbd is missing: bash scripts/deps.sh --tests";
    }

    // POSTE1 (running) shares C, POSTE2 shares C and DONNEES (D:), POSTE3
    // is switched off, POSTE4 shares nothing.
    static WorldSpec school() {
        WorldSpec plan;
        ComputerSpec c;
        c.name = "POSTE2";
        c.shares = {{"C", 'C'}, {"DONNEES", 'D'}};
        c.drives = {'A', 'C', 'D'};
        plan.computers.push_back(c);
        c = ComputerSpec{};
        c.name = "POSTE3";
        c.switchedOn = false;
        plan.computers.push_back(c);
        c = ComputerSpec{};
        c.name = "POSTE4";
        c.shares.clear();
        plan.computers.push_back(c);
        return plan;
    }

    // A block of ports of its own per test process, held with a lock for the
    // process's life so that tests running beside never share one, and below
    // the kernel's ephemeral range, where the test smbd of other tests takes
    // its ports.
    static uint16_t basePort() {
        static const uint16_t base = [] {
            constexpr int kFirst = 20000, kBlock = 32, kBlocks = (32768 - kFirst) / kBlock;
            const std::string dir = "/tmp/tvm-smbserve-ports";
            ::mkdir(dir.c_str(), 0777);
            for (int i = 0; i < kBlocks; ++i) {
                const int block = (static_cast<int>(::getpid()) + i) % kBlocks;
                const int fd = ::open((dir + "/" + std::to_string(block)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                if (fd < 0) continue;
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                    return static_cast<uint16_t>(kFirst + block * kBlock);  // kept open
                ::close(fd);
            }
            return static_cast<uint16_t>(kFirst);
        }();
        return base;
    }
};

TEST_F(SmbServe, OneServerPerSwitchedOnComputerWithSharesOnTheLoopbackOnly) {
    test::TempWorld w(school());
    const std::string networkBefore = slurp(w.root() / "network.ini");
    std::ofstream(w.world().driveFolder("POSTE2", 'D') / "eleves.txt") << "Jeanne\n";
    HeldPort held(basePort());  // the first port is taken: the servers go on to the next ones
    ASSERT_GE(held.fd, 0);

    SmbServeOptions options;
    options.basePort = held.port;
    std::vector<SmbServer> servers;
    {
        SmbServers running = SmbServers::start(w.root(), options);
        servers = running.servers();
        ASSERT_EQ(servers.size(), 2u);
        EXPECT_EQ(servers[0].computer, "POSTE1");
        EXPECT_EQ(servers[1].computer, "POSTE2");
        ASSERT_EQ(running.notServed().size(), 2u);
        EXPECT_EQ(running.notServed()[0], "POSTE3: switched off");
        EXPECT_EQ(running.notServed()[1], "POSTE4: shares nothing");

        const World reread = World::load(w.root());
        for (const auto& s : servers) {
            SCOPED_TRACE(s.computer);
            EXPECT_NE(s.port, held.port);
            EXPECT_EQ(reread.findComputer(s.computer)->smbHost, "127.0.0.1");
            EXPECT_EQ(reread.findComputer(s.computer)->smbPort, s.port);
            // 0100007F: 127.0.0.1, and no other address (nor IPv6) on that port.
            EXPECT_EQ(listenersOn(s.port), std::vector<std::string>{"0100007F"});
            // Nor can another program listen beside the server on its port.
            const int beside = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(beside, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
            ::setsockopt(beside, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(s.port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_NE(::bind(beside, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            ::close(beside);
        }
        for (const char* off : {"POSTE3", "POSTE4"}) EXPECT_FALSE(reread.findComputer(off)->viaSmb()) << off;

        // The shares export the drive folders, to guests; what a client makes
        // gets the modes the platform's own writes get.
        const fs::path out = w.root() / "smbclient.out";
        const fs::path upload = w.root() / "upload.txt";
        std::ofstream(upload) << "x";
        const std::string service = "//127.0.0.1/DONNEES";
        ProgramRun r = runProgram({"smbclient", "-N", "-p", std::to_string(servers[1].port), service, "-c",
                                   "ls; put " + upload.string() + " neuf.txt; mkdir Dossier"},
                                  out);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("eleves.txt"), std::string::npos) << r.out;
        const mode_t mask = ::umask(022);
        ::umask(mask);
        struct stat st {};
        ASSERT_EQ(::stat((w.world().driveFolder("POSTE2", 'D') / "neuf.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
        ASSERT_EQ(::stat((w.world().driveFolder("POSTE2", 'D') / "Dossier").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask);
        // Listing the shares starts Samba's RPC helpers in a session of their own.
        r = runProgram({"smbclient", "-N", "-p", std::to_string(servers[1].port), "-L", "//127.0.0.1"}, out);
        EXPECT_NE(r.out.find("DONNEES"), std::string::npos) << r.out;
        EXPECT_GT(processesOf(servers[1].configFile).size(), 1u);
    }  // stopped here
    for (const auto& s : servers) {
        EXPECT_FALSE(alive(s.pid)) << s.computer;
        EXPECT_EQ(processesOf(s.configFile), std::vector<pid_t>{}) << s.computer;
        EXPECT_TRUE(listenersOn(s.port).empty()) << s.computer;
    }
    EXPECT_EQ(slurp(w.root() / "network.ini"), networkBefore);
}

TEST_F(SmbServe, DetachedServersAreStoppedByALaterCall) {
    test::TempWorld w(school());
    StopsWhatItStarted guard(w.root());
    const std::string networkBefore = slurp(w.root() / "network.ini");
    SmbServeOptions options;
    options.basePort = basePort();
    options.endWithParent = false;
    std::vector<SmbServer> servers;
    {
        SmbServers running = SmbServers::start(w.root(), options);
        servers = running.servers();
        guard.servers(servers);
        running.release();
    }
    ASSERT_EQ(servers.size(), 2u);
    for (const auto& s : servers) EXPECT_TRUE(alive(s.pid)) << s.computer;
    // A second serve of the same world is refused while they run.
    EXPECT_THROW(SmbServers::start(w.root(), options), WorldError);

    EXPECT_EQ(stopRecordedSmbServers(w.root()), (std::vector<std::string>{"POSTE1", "POSTE2"}));
    for (const auto& s : servers) {
        // Our children: reaped here, so that a zombie does not count as alive.
        int status = 0;
        ::waitpid(s.pid, &status, WNOHANG);
        EXPECT_FALSE(alive(s.pid)) << s.computer;
        EXPECT_EQ(processesOf(s.configFile), std::vector<pid_t>{}) << s.computer;
    }
    EXPECT_EQ(slurp(w.root() / "network.ini"), networkBefore);
    EXPECT_TRUE(stopRecordedSmbServers(w.root()).empty());
}

// A serve killed outright leaves its record and its lines in network.ini;
// the next serve must not take those lines for addresses given by hand.
TEST_F(SmbServe, LeftoversOfAKilledServeAreCleanedUp) {
    test::TempWorld w(school());
    w.world().desc().network.computers[1].smbHost = "127.0.0.1";
    w.world().desc().network.computers[1].smbPort = 1;
    w.world().save();
    fs::create_directories(w.root() / "smb" / "POSTE2");
    std::ofstream(w.root() / "smb" / "POSTE2" / "server") << "pid 999999 port 1\n";

    SmbServeOptions options;
    options.basePort = basePort();
    SmbServers running = SmbServers::start(w.root(), options);
    ASSERT_EQ(running.servers().size(), 2u);
    EXPECT_EQ(running.servers()[1].computer, "POSTE2");
    EXPECT_NE(World::load(w.root()).findComputer("POSTE2")->smbPort, 1);
}

// A serve killed outright takes its smbd along (they end with it) but not
// Samba's RPC helpers: the next serve starts all the same and ends them.
TEST_F(SmbServe, HelpersLeftByADeadServerDoNotBlockTheNextServe) {
    test::TempWorld w(school());
    StopsWhatItStarted guard(w.root());
    SmbServeOptions options;
    options.basePort = basePort();
    options.endWithParent = false;
    std::vector<SmbServer> before;
    {
        SmbServers running = SmbServers::start(w.root(), options);
        before = running.servers();
        guard.servers(before);
        running.release();
    }
    ASSERT_EQ(before.size(), 2u);
    const fs::path out = w.root() / "smbclient.out";
    runProgram({"smbclient", "-N", "-p", std::to_string(before[1].port), "-L", "//127.0.0.1"}, out);
    for (const auto& s : before) ::kill(-s.pid, SIGKILL);
    for (const auto& s : before) ::waitpid(s.pid, nullptr, 0);
    const std::vector<pid_t> helpers = processesOf(before[1].configFile);
    ASSERT_FALSE(helpers.empty()) << "no RPC helper was left: nothing to check";

    options.endWithParent = true;
    SmbServers again = SmbServers::start(w.root(), options);
    ASSERT_EQ(again.servers().size(), 2u);
    for (pid_t helper : helpers) EXPECT_FALSE(alive(helper)) << helper;
}

TEST_F(SmbServe, AnAddressGivenByHandIsLeftAlone) {
    test::TempWorld w(school());
    w.world().desc().network.computers[1].smbHost = "192.0.2.7";
    w.world().save();
    SmbServeOptions options;
    options.basePort = basePort();
    {
        SmbServers running = SmbServers::start(w.root(), options);
        ASSERT_EQ(running.servers().size(), 1u);
        EXPECT_EQ(running.notServed()[0], "POSTE2: already reached at 192.0.2.7:445");
    }
    EXPECT_EQ(World::load(w.root()).findComputer("POSTE2")->smbHost, "192.0.2.7");
}

// Names and folders reach smb.conf as they stand: what it would read
// otherwise (a line break starts a new setting, '%' is a substitution) is
// refused before any server starts.
TEST_F(SmbServe, RefusesWhatASambaConfigurationCannotHold) {
    struct Case {
        const char* what;
        const char* computer;
        const char* share;
        const char* folder;  // the world's folder name
        const char* expected;
    } cases[] = {
        {"substitution in a computer name", "POSTE%L", "C", "w", "POSTE%L"},
        {"substitution in a share name", "POSTE2", "PART%S", "w", "PART%S"},
        {"line break in the world's folder", "POSTE2", "C", "w\nlog level = 10", "state folder"},
        {"substitution in the world's folder", "POSTE2", "C", "w%H", "state folder"},
        // Samba takes the paths as UTF-8: a folder of another encoding serves nothing.
        {"world's folder not UTF-8", "POSTE2", "C", "w\xE9t\xE9", "is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path base = fs::temp_directory_path() / ("tvm-smbserve-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base);
        WorldSpec plan;
        plan.computers[0].shares = {{c.share, 'C'}};
        plan.computers[0].name = c.computer;
        const fs::path root = base / c.folder;
        createWorld(root, plan);
        const std::string networkBefore = slurp(root / "network.ini");
        try {
            SmbServers::start(root, {});
            ADD_FAILURE() << "served";
        } catch (const WorldError& e) {
            EXPECT_NE(e.text().find(c.expected), std::string::npos) << e.text();
        }
        EXPECT_FALSE(fs::exists(root / "smb"));
        EXPECT_EQ(slurp(root / "network.ini"), networkBefore);
        fs::remove_all(base);
    }
}

TEST_F(SmbServe, AServerThatDoesNotStartIsReportedAndNothingStays) {
    struct Case {
        const char* program;
        const char* expected;
    } cases[] = {
        {"/nonexistent/smbd", "cannot start /nonexistent/smbd for POSTE1: No such file or directory"},
        {"/bin/false", "ended at start-up (exit status 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        test::TempWorld w(school());
        const std::string networkBefore = slurp(w.root() / "network.ini");
        SmbServeOptions options;
        options.basePort = basePort();
        options.smbd = c.program;
        try {
            SmbServers::start(w.root(), options);
            ADD_FAILURE() << "started";
        } catch (const WorldError& e) {
            EXPECT_NE(e.text().find(c.expected), std::string::npos) << e.text();
        }
        EXPECT_EQ(slurp(w.root() / "network.ini"), networkBefore);
        for (const char* name : {"POSTE1", "POSTE2"}) {
            EXPECT_FALSE(fs::exists(w.root() / "smb" / name / "server")) << name;
            EXPECT_TRUE(processesOf(w.root() / "smb" / name / "smb.conf").empty()) << name;
        }
    }
}

// The command as the user runs it: servers up until Ctrl-C, then none.
TEST_F(SmbServe, TheCommandStopsItsServersOnCtrlC) {
    test::TempWorld w(school());
    StopsWhatItStarted guard(w.root());
    const std::string networkBefore = slurp(w.root() / "network.ini");
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "tvmworld";
    std::vector<std::string> args = {tool.string(), "serve", w.root().string(), "--base-port",
                                     std::to_string(basePort())};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = w.root() / "serve.out";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(spawned, 0);
    guard.spawned(pid);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (slurp(out).find("serving until") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string printed = slurp(out);
    EXPECT_NE(printed.find("\\\\POSTE2  127.0.0.1:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("shares C DONNEES"), std::string::npos) << printed;
    EXPECT_TRUE(World::load(w.root()).findComputer("POSTE2")->viaSmb());
    const fs::path config = w.root() / "smb" / "POSTE2" / "smb.conf";
    EXPECT_FALSE(processesOf(config).empty());

    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(out);
    EXPECT_TRUE(processesOf(config).empty());
    EXPECT_TRUE(processesOf(w.root() / "smb" / "POSTE1" / "smb.conf").empty());
    EXPECT_EQ(slurp(w.root() / "network.ini"), networkBefore);
}

// A share named as one of Samba's own sections would configure Samba
// instead of being served: refused, whatever its case, before any server.
TEST_F(SmbServe, RefusesShareNamesSambaKeepsForItself) {
    for (const char* name : {"GLOBAL", "global", "Globals", "homes", "HOMES", "printers", "Printers", "IPC$", "ipc$"}) {
        SCOPED_TRACE(name);
        WorldSpec plan;
        plan.computers[0].shares = {{name, 'C'}};
        test::TempWorld w(plan);
        StopsWhatItStarted guard(w.root());
        const std::string networkBefore = slurp(w.root() / "network.ini");
        SmbServeOptions options;
        options.basePort = basePort();
        try {
            SmbServers::start(w.root(), options);
            ADD_FAILURE() << "served";
        } catch (const WorldError& e) {
            EXPECT_NE(e.text().find("cannot serve POSTE1 over SMB: its share name '" + std::string(name) + "'"),
                      std::string::npos)
                << e.text();
        }
        EXPECT_FALSE(fs::exists(w.root() / "smb"));
        EXPECT_EQ(slurp(w.root() / "network.ini"), networkBefore);
    }
}

// A folder of a served computer that is a link out of the world is not
// served (Samba would follow it): refused, naming the computer, before any
// server starts, wherever the link stands on the way to a drive.
TEST_F(SmbServe, ServesNoFolderThatLeadsOutOfTheWorld) {
    struct Case {
        const char* what;
        const char* link;  // below computers/POSTE2, swapped for a link to a copy outside
    } cases[] = {
        {"computer folder", ""},
        {"drives folder", "drives"},
        {"drive folder", "drives/C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempWorld w(school());
        StopsWhatItStarted guard(w.root());
        const fs::path outside = w.root().parent_path() / (w.root().filename().string() + "-outside");
        fs::remove_all(outside);
        fs::path inWorld = w.root() / "computers" / "POSTE2";
        if (*c.link) inWorld /= c.link;
        fs::create_directories(outside);
        fs::rename(inWorld, outside / "moved");
        fs::create_directory_symlink(outside / "moved", inWorld);
        const std::string networkBefore = slurp(w.root() / "network.ini");
        SmbServeOptions options;
        options.basePort = basePort();
        try {
            SmbServers::start(w.root(), options);
            ADD_FAILURE() << "served";
        } catch (const WorldError& e) {
            EXPECT_NE(e.text().find("cannot serve POSTE2 over SMB"), std::string::npos) << e.text();
            EXPECT_NE(e.text().find("leads out of the world"), std::string::npos) << e.text();
        }
        EXPECT_FALSE(fs::exists(w.root() / "smb"));
        EXPECT_EQ(slurp(w.root() / "network.ini"), networkBefore);
        fs::remove_all(outside);
    }
}

// Inside a share, a link is followed while it stays in the share; one that
// leads out of it, out of the world or to another drive, is not.
TEST_F(SmbServe, LinksInsideAShareStayInIt) {
    test::TempWorld w(school());
    const fs::path outside = w.root().parent_path() / (w.root().filename().string() + "-outside");
    fs::remove_all(outside);
    fs::create_directories(outside);
    struct RemoveOutside {
        fs::path p;
        ~RemoveOutside() { fs::remove_all(p); }
    } removeOutside{outside};
    const fs::path c = w.world().driveFolder("POSTE2", 'C');
    fs::create_directory(c / "sub");
    fs::create_directory_symlink("sub", c / "dedans");
    fs::create_directory_symlink(outside, c / "dehors");
    fs::create_directory_symlink(w.world().driveFolder("POSTE2", 'D'), c / "voisin");
    SmbServeOptions options;
    options.basePort = basePort();
    SmbServers running = SmbServers::start(w.root(), options);
    ASSERT_EQ(running.servers().size(), 2u);
    const fs::path upload = w.root() / "upload.txt";
    std::ofstream(upload) << "x";
    const fs::path out = w.root() / "smbclient.out";
    for (const char* folder : {"dedans", "dehors", "voisin"}) {
        runProgram({"smbclient", "-N", "-p", std::to_string(running.servers()[1].port), "//127.0.0.1/C", "-c",
                    "put " + upload.string() + " " + folder + "\\f.txt"},
                   out);
    }
    EXPECT_TRUE(fs::exists(c / "sub" / "f.txt"));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(w.world().driveFolder("POSTE2", 'D') / "f.txt"));
}

// The server that answers on a computer's port must be the one serve
// started: a program that listens there instead (it bound the port between
// serve's look and smbd's bind) would get the computer's shares. A stand-in
// for smbd lets another process listen on the port while the one serve
// started holds nothing; serve then starts the server again on the next port.
TEST_F(SmbServe, AServerIsReadyOnlyWhenItsOwnProcessHoldsItsPort) {
    struct Case {
        const char* what;
        bool always;  // the stand-in lets the port go to another process every time, not only the first
    } cases[] = {{"the first port taken", false}, {"every port taken", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempWorld w(school());
        StopsWhatItStarted guard(w.root());
        const std::string networkBefore = slurp(w.root() / "network.ini");
        // The real smbd in the background (it listens, and ends with its
        // group), and something else in the process serve started.
        const fs::path standIn = w.root() / "smbd-stand-in";
        std::ofstream(standIn)
            << "#!/bin/sh\n"
               "for a in \"$@\"; do case $a in --configfile=*) conf=${a#--configfile=};; esac; done\n"
               "if "
            << (c.always ? "true" : "[ ! -e \"$conf.taken\" ]")
            << "; then\n"
               "  sed -n 's/^smb ports = //p' \"$conf\" >> \"$conf.taken\"\n"
               "  /usr/sbin/smbd \"$@\" &\n"
               "  exec sleep 60\n"
               "fi\n"
               "exec /usr/sbin/smbd \"$@\"\n";
        fs::permissions(standIn, fs::perms::owner_all);
        SmbServeOptions options;
        options.basePort = basePort();
        options.smbd = standIn;
        options.startSeconds = 120;  // a bound, not a timing: each port tried starts a server
        try {
            SmbServers running = SmbServers::start(w.root(), options);
            guard.servers(running.servers());
            ASSERT_FALSE(c.always) << "served";
            ASSERT_EQ(running.servers().size(), 2u);
            for (const auto& s : running.servers()) {
                SCOPED_TRACE(s.computer);
                const std::string taken = slurp(s.configFile.string() + ".taken");
                EXPECT_FALSE(taken.empty());
                EXPECT_NE(std::to_string(s.port) + "\n", taken);
                EXPECT_EQ(World::load(w.root()).findComputer(s.computer)->smbPort, s.port);
            }
        } catch (const WorldError& e) {
            EXPECT_TRUE(c.always) << e.text();
            EXPECT_NE(e.text().find("did not get a port of its own in 5 tries: another program listens on 127.0.0.1:"),
                      std::string::npos)
                << e.text();
            EXPECT_EQ(slurp(w.root() / "network.ini"), networkBefore);
        }
        for (const char* name : {"POSTE1", "POSTE2"})
            EXPECT_TRUE(processesOf(w.root() / "smb" / name / "smb.conf").empty()) << name;
    }
}

}  // namespace
}  // namespace tvm::platform
