/*
 * Starts a private smbd for a test and takes it down with whatever it spawned. The constructor
 * makes a temporary folder, then each start attempt picks a port, writes the configuration there,
 * forks, and polls until a connection is accepted or the child exits. pid_ carries the state:
 * above 0 there is a child to stop, and a failed attempt leaves it at -1, which lets the next one
 * run. The configuration file's path does double duty, since stop() also recognises stray helpers
 * by it; the folder may therefore go only after stop().
 */
#include "tests/support/smbd_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace tvm::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Takes the first of the two paths that is executable; the empty path means neither is, which is
// what available() tests.
fs::path smbdProgram() {
    for (const char* p : {"/usr/sbin/smbd", "/usr/local/sbin/smbd"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

// A port nothing listens on at this moment (the kernel picks it).
uint16_t freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    // Binding to port 0 makes the kernel choose, and getsockname then reads the choice back into
    // `a`. If either call fails port stays 0, which startOn() reports as "no free port".
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Probes by connecting and closing at once; no SMB is spoken, so true means only that something
// listens on the port.
bool accepts(uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// At most the last 2000 bytes: of a 5000-byte log, bytes 3000 to 4999. A file that cannot be
// opened gives "", so error messages can add it unconditionally.
std::string tail(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), {});
    return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

// The processes whose command line holds `arg` as one of its arguments. A
// process that ends while it is looked at is simply not counted.
std::vector<pid_t> processesNaming(const std::string& arg) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only the entries of /proc with all-digit names are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int fd = ::open((it->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string cmdline;
        char buf[4096];
        ssize_t n;
        // The size is tested before each read, so an endless command line stops soon after 1 MiB.
        while (cmdline.size() < (1u << 20) && (n = ::read(fd, buf, sizeof buf)) > 0)
            cmdline.append(buf, static_cast<size_t>(n));
        ::close(fd);
        // Arguments are separated by NULs. With "smbd\0-F\0" the first pass compares bytes 0 to 3,
        // then `at` becomes 5 and "-F" is compared, then `at` is 8, the size, and the loop ends.
        // Whole arguments are compared, so a longer path that merely begins alike does not match.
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

std::string userName() {
    if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
    return "root";
}

}  // namespace

bool SmbdServer::available() { return !smbdProgram().empty(); }

std::string SmbdServer::missingReason() {
    return "smbd is not installed (bash scripts/deps.sh --tests installs samba)";
}

SmbdServer::SmbdServer(std::vector<std::pair<std::string, fs::path>> shares) {
    // mkdtemp overwrites the X's in place, so tmpl holds the real folder name afterwards. On
    // failure dir_ stays empty and the destructor removes nothing.
    std::string tmpl = (fs::temp_directory_path() / "tvmsmbd-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    // Another process may take the port between the choice and the start.
    for (int attempt = 0; attempt < 3 && !running(); ++attempt) startOn(freePort(), shares);
}

SmbdServer::~SmbdServer() {
    stop();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool SmbdServer::startOn(uint16_t port, const std::vector<std::pair<std::string, fs::path>>& shares) {
    if (port == 0) {
        error_ = "no free port";
        return false;
    }
    const fs::path state = dir_ / "state";
    std::error_code ec;
    fs::create_directories(state / "ncalrpc", ec);
    const std::string user = userName();
    const fs::path conf = dir_ / "smb.conf";
    {
        // The enclosing block closes the stream, which flushes the file before smbd is started to
        // read it.
        std::ofstream c(conf);
        c << "[global]\n"
          << "smb ports = " << port << "\n"
          << "interfaces = 127.0.0.1\n"
          << "bind interfaces only = yes\n"
          << "lock directory = " << state.string() << "\n"
          << "state directory = " << state.string() << "\n"
          << "cache directory = " << state.string() << "\n"
          << "private dir = " << state.string() << "\n"
          << "pid directory = " << state.string() << "\n"
          << "ncalrpc dir = " << (state / "ncalrpc").string() << "\n"
          << "log file = " << (dir_ / "log.smbd").string() << "\n"
          << "map to guest = Bad User\n"
          << "guest account = " << user << "\n"
          << "server role = standalone server\n"
          << "disable netbios = yes\n"
          << "load printers = no\n"
          << "printcap name = /dev/null\n"
          << "disable spoolss = yes\n"
          << "store dos attributes = yes\n"
          << "map readonly = no\n"
          << "map archive = no\n"
          << "map hidden = no\n"
          << "map system = no\n"
          << "ea support = yes\n"
          // Names and attributes as tvmworld serve gives them.
          << "hide dot files = no\n"
          << "case sensitive = no\n"
          << "wide links = no\n"
          << "unix extensions = no\n";
        for (const auto& [name, path] : shares) {
            c << "[" << name << "]\n"
              << "path = " << path.string() << "\n"
              << "read only = no\n"
              << "guest ok = yes\n"
              << "force user = " << user << "\n";
        }
    }
    const std::string program = smbdProgram().string();
    const std::string confArg = "--configfile=" + conf.string();
    const std::string out = (dir_ / "smbd.out").string();
    std::vector<std::string> args = {program, "-F", "--no-process-group", confArg, "-d", "0"};
    // argv points into the strings of args, so args must stay unchanged until execv.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    // Both sides of the fork call setpgid, so the group exists whichever runs first; otherwise an
    // early kill of the group could miss.
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        // Its own process group, so that stop() reaches the children too;
        // and it ends with the test process, should that die without stop().
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before prctl took effect would never trigger the death signal; the
        // changed parent pid reveals that case.
        if (::getppid() != parent) ::_exit(127);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int null = ::open("/dev/null", O_RDONLY);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        if (null >= 0) ::dup2(null, 0);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    pid_ = pid;
    port_ = port;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The child is reaped here, so its pid may be reused: pid_ must be cleared before anything
        // can signal it.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid_ = -1;
            error_ = "smbd exited at start:\n" + tail(dir_ / "smbd.out") + tail(dir_ / "log.smbd");
            return false;
        }
        if (accepts(port)) return true;
        std::this_thread::sleep_for(50ms);
    }
    error_ = "smbd did not listen within 20 s:\n" + tail(dir_ / "smbd.out") + tail(dir_ / "log.smbd");
    stop(true);
    return false;
}

void SmbdServer::stop(bool abrupt) {
    // Makes a repeated call harmless, and keeps kill(-group) from ever being given 0, which would
    // signal the test's own process group.
    if (pid_ <= 0) return;
    const pid_t group = pid_;
    ::kill(-group, abrupt ? SIGKILL : SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    // waitpid gives 0 while the server still runs. After 5 s the group is killed, and the blocking
    // wait then reaps the server.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-group, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // The children are not ours to wait for; they go with the group.
    ::kill(-group, SIGKILL);
    // Signal 0 delivers nothing and only tells whether the group still has a member; 250 rounds of
    // 20 ms bound the wait to 5 s.
    for (int i = 0; i < 250 && ::kill(-group, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
    // Samba's RPC helpers run in a session of their own: found by the
    // configuration file their command line names.
    for (int i = 0; i < 250; ++i) {
        // Must be spelled exactly as confArg in startOn(). The folder is unique to this server, so
        // other servers' helpers do not match. Scanning again each round also catches processes
        // that appeared after the previous scan.
        const std::vector<pid_t> left = processesNaming("--configfile=" + (dir_ / "smb.conf").string());
        if (left.empty()) break;
        for (pid_t p : left) ::kill(p, SIGKILL);
        std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
}

}  // namespace tvm::test
