#include "worldtools/samba_launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "platform/errors.h"
#include "platform/host/host_io.h"
#include "platform/text.h"
#include "platform/world/world.h"

namespace tvm::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kLoopback[] = "127.0.0.1";
constexpr char kRecordFile[] = "server";
constexpr char kConfigFile[] = "smb.conf";
constexpr char kLogFile[] = "log.smbd";
constexpr char kOutputFile[] = "smbd.out";  // what smbd writes on stdout and stderr

// How long a stop waits for processes to end after SIGTERM, and after SIGKILL.
constexpr auto kTermGrace = std::chrono::seconds(10);
constexpr auto kKillGrace = std::chrono::seconds(5);
constexpr auto kPollStep = std::chrono::milliseconds(20);
// How many ports a server tries when another program holds the one it was given.
constexpr int kPortAttempts = 5;

fs::path smbFolder(const fs::path& root) { return root / "smb"; }

[[noreturn]] void fail(const std::string& utf8) { throw WorldError(utf8ToCp1252(utf8)); }

// Length of the well-formed UTF-8 character at s[at], or 0 (Samba reads
// smb.conf and the host's names as UTF-8: other bytes do not reach the folder).
size_t utf8CharLength(const std::string& s, size_t at) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(at);
    size_t len = c < 0x80                   ? 1
                 : (c >= 0xC2 && c <= 0xDF) ? 2
                 : (c >= 0xE0 && c <= 0xEF) ? 3
                 : (c >= 0xF0 && c <= 0xF4) ? 4
                                            : 0;
    if (len == 0 || at + len > s.size()) return 0;
    for (size_t i = 1; i < len; ++i)
        if ((b(at + i) & 0xC0) != 0x80) return 0;
    // Overlong forms, UTF-16 surrogates and code points above U+10FFFF.
    if ((c == 0xE0 && b(at + 1) < 0xA0) || (c == 0xED && b(at + 1) > 0x9F) || (c == 0xF0 && b(at + 1) < 0x90) ||
        (c == 0xF4 && b(at + 1) > 0x8F))
        return 0;
    return len;
}

// The text with each byte that is not UTF-8 shown as \xNN, for a message.
std::string shownUtf8(const std::string& s) {
    std::string out;
    for (size_t at = 0; at < s.size();) {
        const size_t len = utf8CharLength(s, at);
        if (len == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(s[at]));
            out += buf;
            ++at;
        } else {
            out.append(s, at, len);
            at += len;
        }
    }
    return out;
}

bool validUtf8(const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        const size_t len = utf8CharLength(s, at);
        if (len == 0) return false;
        at += len;
    }
    return true;
}

// One smb.conf value as it stands, or a refusal naming what it is for.
std::string confValue(const std::string& utf8, const std::string& what, const std::string& computerUtf8) {
    if (!validUtf8(utf8))
        fail("cannot serve " + computerUtf8 + " over SMB: its " + what + " '" + shownUtf8(utf8) +
             "' is not valid UTF-8, which Samba cannot serve");
    for (unsigned char ch : utf8) {
        if (ch < 0x20 || ch == 0x7F || ch == '%' || ch == '\\' || ch == '"')
            fail("cannot serve " + computerUtf8 + " over SMB: its " + what + " '" + utf8 +
                 "' holds a character a Samba configuration cannot hold as it stands "
                 "(control character, %, \\ or \")");
    }
    return utf8;
}

// Section names Samba reads as its own, whatever their case: a share of
// that name would configure Samba instead of being served.
bool reservedShareName(std::string name) {
    for (char& ch : name)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    for (const char* reserved : {"global", "globals", "homes", "printers", "ipc$"})
        if (name == reserved) return true;
    return false;
}

std::string octal(unsigned mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
    return buf;
}

// The root as every command will spell it, so that the --configfile
// arguments of a server are found again by a later "serve --stop".
fs::path canonicalRoot(const fs::path& worldRoot) {
    std::error_code ec;
    fs::path root = fs::canonical(worldRoot, ec);
    if (ec) fail("cannot use the world " + worldRoot.string() + ": " + ec.message());
    return root;
}

// ---- processes ---------------------------------------------------------

// The pids of the processes whose command line holds one of `args` exactly,
// by argument.
std::map<std::string, std::vector<pid_t>> processesWithArgument(const std::set<std::string>& args) {
    std::map<std::string, std::vector<pid_t>> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        int err = 0;
        host::Fd fd(::open((it->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) continue;
        std::string cmdline;
        if (!host::readAll(fd.get(), cmdline, 1 << 20, err)) continue;
        size_t at = 0;
        while (at < cmdline.size()) {
            size_t nul = cmdline.find('\0', at);
            if (nul == std::string::npos) nul = cmdline.size();
            std::string arg = cmdline.substr(at, nul - at);
            if (args.count(arg)) {
                found[arg].push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
            at = nul + 1;
        }
    }
    return found;
}

std::string configArgument(const fs::path& configFile) { return "--configfile=" + configFile.string(); }

// Ends every process of the servers whose configuration files are given:
// the process groups of `children` (our own smbd processes, reaped here)
// and every process whose command line names one of the files. SIGTERM
// first, SIGKILL for what is left after a grace time. Returns the pids
// still alive at the end (none, normally).
std::vector<pid_t> endServerProcesses(const std::vector<fs::path>& configFiles, std::vector<pid_t> children) {
    std::set<std::string> args;
    for (const auto& f : configFiles) args.insert(configArgument(f));
    for (pid_t child : children)
        if (child > 0) ::kill(-child, SIGTERM);
    std::set<pid_t> signalled;
    const auto start = Clock::now();
    bool killing = false;
    int emptyLooks = 0;
    while (true) {
        for (auto& child : children) {
            if (child <= 0) continue;
            int status = 0;
            const pid_t r = ::waitpid(child, &status, WNOHANG);
            if (r == child || (r < 0 && errno == ECHILD)) child = 0;
        }
        std::vector<pid_t> alive;
        for (const auto& [arg, pids] : processesWithArgument(args))
            for (pid_t p : pids) alive.push_back(p);
        for (pid_t child : children)
            if (child > 0) alive.push_back(child);
        // Done after a few empty looks in a row: a process in the middle of
        // an exec (smbd starting its RPC helpers) may show no command line once.
        if (alive.empty()) {
            if (++emptyLooks == 3) return {};
            std::this_thread::sleep_for(kPollStep);
            continue;
        }
        emptyLooks = 0;
        const auto waited = Clock::now() - start;
        if (!killing && waited > kTermGrace) {
            killing = true;
            for (pid_t p : alive) {
                ::kill(p, SIGKILL);
                ::kill(-p, SIGKILL);  // a group it leads, if any
            }
        } else if (killing && waited > kTermGrace + kKillGrace) {
            return alive;
        } else if (!killing) {
            for (pid_t p : alive)
                if (signalled.insert(p).second) ::kill(p, SIGTERM);
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

void throwIfLeft(const std::vector<pid_t>& left) {
    if (left.empty()) return;
    std::string list;
    for (pid_t p : left) list += (list.empty() ? "" : ", ") + std::to_string(p);
    fail("SMB server processes did not end: " + list);
}

// ---- ports ---------------------------------------------------------------

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// True when a listening socket could be bound at 127.0.0.1:port now (with
// SO_REUSEADDR, as smbd binds it: a connection of an earlier server still
// in TIME_WAIT does not make the port busy).
bool portIsFree(uint16_t port) {
    host::Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) return false;
    int one = 1;
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(port);
    return ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// The inodes of the listening TCP sockets that take connections to
// 127.0.0.1:port: bound to it, to 0.0.0.0, or to IPv6's :: or
// ::ffff:127.0.0.1 (which take IPv4 connections too).
std::set<unsigned long> listenersOn(uint16_t port) {
    std::set<unsigned long> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        FILE* f = std::fopen(table, "re");
        if (!f) continue;
        char line[512];
        bool header = true;
        while (std::fgets(line, sizeof line, f)) {
            if (std::exchange(header, false)) continue;
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
            char local[64], remote[64];
            unsigned state = 0, uid = 0;
            unsigned long inode = 0;
            if (std::sscanf(line, " %*s %63s %63s %x %*s %*s %*s %u %*s %lu", local, remote, &state, &uid, &inode) != 5)
                continue;
            const char* colon = std::strrchr(local, ':');
            if (state != 0x0A || !colon || std::strtoul(colon + 1, nullptr, 16) != port) continue;
            const std::string address(local, static_cast<size_t>(colon - local));
            if (address == "0100007F" || address == "00000000" || address == "00000000000000000000000000000000" ||
                address == "0000000000000000FFFF00000100007F")
                out.insert(inode);
        }
        std::fclose(f);
    }
    return out;
}

// The inodes of the sockets a process holds.
std::set<unsigned long> socketsOf(pid_t pid) {
    std::set<unsigned long> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        char target[64];
        const ssize_t n = ::readlink(it->path().c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1) out.insert(inode);
    }
    return out;
}

enum class PortState { NotYet, Ours, Taken };

// Whether the server we started is the one that answers on its port: every
// listening socket that takes connections there is held by its process.
// Anything else that listens there (a program that bound the port between
// our look and smbd's bind, or shares it with SO_REUSEPORT) takes the
// server's connections, whatever smbd does.
PortState portState(uint16_t port, pid_t server) {
    const std::set<unsigned long> listeners = listenersOn(port);
    if (listeners.empty()) return PortState::NotYet;
    const std::set<unsigned long> ours = socketsOf(server);
    for (unsigned long inode : listeners)
        if (!ours.count(inode)) return PortState::Taken;
    return PortState::Ours;
}

class PortPicker {
public:
    explicit PortPicker(uint16_t base) : next_(base) {}
    uint16_t pick() {
        while (next_ != 0) {
            const uint16_t port = next_;
            next_ = port == 65535 ? 0 : static_cast<uint16_t>(port + 1);
            if (portIsFree(port)) return port;
        }
        fail("no free port left on 127.0.0.1 for an SMB server");
    }

private:
    uint16_t next_;
};

// ---- files ---------------------------------------------------------------

void writeWorldFile(const fs::path& root, const fs::path& file, const std::string& bytes) {
    int err = 0;
    if (!host::replaceFile(root, file, bytes, 0644, err))
        fail("cannot write " + file.string() + " (" + std::strerror(err) + ")");
}

// Makes a folder below the root that is a folder, not a link.
void makeFolder(const fs::path& folder, mode_t mode) {
    std::error_code ec;
    const auto st = fs::symlink_status(folder, ec);
    if (fs::is_directory(st)) return;
    if (fs::exists(st)) fail(folder.string() + " is in the way of the SMB servers' state (not a folder)");
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        fail("cannot make " + folder.string() + " (" + std::strerror(errno) + ")");
}

std::string tailOf(const fs::path& file, size_t lines) {
    int err = 0;
    host::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd || !host::readAll(fd.get(), text, 8 << 20, err)) return {};
    size_t at = text.size();
    while (at > 0 && (text[at - 1] == '\n' || text[at - 1] == '\r')) --at;
    text.resize(at);
    size_t count = 0;
    while (at > 0) {
        if (text[at - 1] == '\n' && ++count == lines) break;
        --at;
    }
    return text.substr(at);
}

std::string logTail(const fs::path& state) {
    std::string out;
    for (const char* name : {kOutputFile, kLogFile}) {
        std::string t = tailOf(state / name, 12);
        if (!t.empty()) out += "\n--- " + (state / name).string() + "\n" + t;
    }
    return out.empty() ? "\n(its log is empty)" : out;
}

struct Record {
    fs::path state;
    pid_t pid = 0;
    uint16_t port = 0;
};

std::vector<Record> readRecords(const fs::path& root) {
    std::vector<Record> out;
    std::error_code ec;
    for (fs::directory_iterator it(smbFolder(root), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
        std::string text;
        if (!host::readWorldFile(root, it->path() / kRecordFile, 4096, kRecordFile, text)) continue;
        Record r;
        r.state = it->path();
        unsigned long pid = 0, port = 0;
        if (std::sscanf(text.c_str(), "pid %lu port %lu", &pid, &port) == 2 && port > 0 && port <= 65535) {
            r.pid = static_cast<pid_t>(pid);
            r.port = static_cast<uint16_t>(port);
        }
        out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.state < b.state; });
    return out;
}

// Takes out of network.ini the "smb = 127.0.0.1:PORT" of each (state folder
// name, port) given; a line pointing elsewhere stays.
void removeAddresses(const fs::path& root, const std::vector<std::pair<std::string, uint16_t>>& served) {
    if (served.empty()) return;
    World w = World::load(root);
    bool changed = false;
    for (auto& c : w.desc().network.computers) {
        for (const auto& [folder, port] : served) {
            if (equalsNoCase(cp1252ToUtf8(c.name), folder) && c.smbHost == kLoopback && c.smbPort == port) {
                c.smbHost.clear();
                c.smbPort = 0;
                changed = true;
            }
        }
    }
    if (changed) w.save();
}

void removeRecord(const fs::path& state) {
    std::error_code ec;
    fs::remove(state / kRecordFile, ec);
}

// ---- starting ------------------------------------------------------------

fs::path findSmbd(const fs::path& given) {
    if (!given.empty()) return given;
    std::vector<fs::path> candidates = {"/usr/sbin/smbd", "/usr/local/sbin/smbd"};
    if (const char* path = std::getenv("PATH")) {
        std::string p = path;
        size_t at = 0;
        while (at <= p.size()) {
            size_t colon = p.find(':', at);
            if (colon == std::string::npos) colon = p.size();
            if (colon > at) candidates.push_back(fs::path(p.substr(at, colon - at)) / "smbd");
            at = colon + 1;
        }
    }
    for (const auto& c : candidates)
        if (::access(c.c_str(), X_OK) == 0) return c;
    fail("smbd is not installed (Debian package samba: bash scripts/deps.sh --tests)");
}

struct Pending {
    SmbServer server;
    fs::path state;
    int attempts = 0;
};

// Starts smbd for one configuration; its pid, or an exception naming the computer.
pid_t spawnSmbd(const fs::path& smbd, const Pending& p, bool endWithParent) {
    const std::string config = configArgument(p.server.configFile);
    std::vector<std::string> args = {smbd.string(), "-F", "--no-process-group", config, "-d", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    host::Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    host::Fd out(::open((p.state / kOutputFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    int pipeFds[2];
    if (!devNull || !out || ::pipe2(pipeFds, O_CLOEXEC) != 0)
        fail("cannot prepare the SMB server of " + cp1252ToUtf8(p.server.computer) + ": " + std::strerror(errno));
    host::Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) fail("cannot start smbd: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::setpgid(0, 0);  // its own group: a Ctrl-C of the terminal is ours to pass on
        if (endWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
        if (::dup2(devNull.get(), 0) < 0 || ::dup2(out.get(), 1) < 0 || ::dup2(out.get(), 2) < 0) {
            const int e = errno;
            (void)!::write(writeEnd.get(), &e, sizeof e);
            ::_exit(127);
        }
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // nothing else of ours reaches the server
        ::execv(argv[0], argv.data());
        const int e = errno;
        (void)!::write(writeEnd.get(), &e, sizeof e);
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // either side may run first
    writeEnd.reset();
    int execErr = 0;
    ssize_t n;
    do {
        n = ::read(readEnd.get(), &execErr, sizeof execErr);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof execErr)) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        fail("cannot start " + smbd.string() + " for " + cp1252ToUtf8(p.server.computer) + ": " +
             std::strerror(execErr));
    }
    return pid;
}

std::string exitText(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

std::string accountName() {
    const uid_t uid = ::geteuid();
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found)
        fail("user " + std::to_string(uid) + " has no account name for the SMB servers' guest");
    return found->pw_name;
}

mode_t currentUmask() {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

}  // namespace

std::string smbConfigText(const SmbConfigInput& in) {
    const std::string who = cp1252ToUtf8(in.computer);
    const std::string state = confValue(in.stateFolder.string(), "state folder", who);
    std::string t;
    t += "# SMB server of " + confValue(who, "name", who) + ", made by tvmworld serve; remade at each start.\n";
    t += "[global]\n";
    t += "netbios name = " + confValue(who, "name", who) + "\n";
    t += "workgroup = " + confValue(cp1252ToUtf8(in.workgroup), "workgroup", who) + "\n";
    t += "server string = " + who + "\n";
    t += "server role = standalone server\n";
    // The loopback only, on the port of its own.
    t += "interfaces = 127.0.0.1\n";
    t += "bind interfaces only = yes\n";
    t += "smb ports = " + std::to_string(in.port) + "\n";
    t += "disable netbios = yes\n";
    // Samba binds with SO_REUSEPORT: another program of the same user could
    // then listen beside it and take some of its connections. Off (and
    // TCP_NODELAY, Samba's default, kept).
    t += "socket options = TCP_NODELAY SO_REUSEPORT=0\n";
    // Every state under the world: nothing of the host's own Samba is used.
    for (const char* key : {"lock directory", "state directory", "cache directory", "private dir", "pid directory"})
        t += std::string(key) + " = " + state + "\n";
    t += "ncalrpc dir = " + state + "/ncalrpc\n";
    t += "log file = " + state + "/" + kLogFile + "\n";
    t += "max log size = 1000\n";
    t += "usershare path =\n";
    // Guests, as the computers of a school share their drives.
    t += "map to guest = Bad User\n";
    t += "guest account = " + confValue(in.account, "account", who) + "\n";
    t += "load printers = no\n";
    t += "printing = bsd\n";
    t += "printcap name = /dev/null\n";
    t += "disable spoolss = yes\n";
    // DOS attributes in an extended attribute, never in the permission bits.
    t += "store dos attributes = yes\n";
    t += "ea support = yes\n";
    t += "map readonly = no\n";
    t += "map archive = no\n";
    t += "map hidden = no\n";
    t += "map system = no\n";
    // What a client creates gets the modes the platform's own writes get.
    t += "create mask = " + octal(in.fileMode) + "\n";
    t += "directory mask = " + octal(in.folderMode) + "\n";
    // The platform keeps its own locks (flock) beside the drives: Samba's stay in its tdb files.
    t += "kernel oplocks = no\n";
    t += "kernel share modes = no\n";
    t += "posix locking = no\n";
    // Names, attributes and links as the folder view gives them: dot files
    // are not made hidden, names match without regard to case and keep the
    // case they are given, and no link leads out of a share (nor can a
    // client make one).
    t += "unix charset = UTF-8\n";
    t += "hide dot files = no\n";
    t += "hide special files = no\n";
    t += "hide unreadable = no\n";
    t += "hide unwriteable files = no\n";
    t += "case sensitive = no\n";
    t += "preserve case = yes\n";
    t += "short preserve case = yes\n";
    t += "follow symlinks = yes\n";
    t += "wide links = no\n";
    t += "allow insecure wide links = no\n";
    t += "unix extensions = no\n";
    for (const auto& [share, folder] : in.shares) {
        const std::string name = confValue(cp1252ToUtf8(share), "share name", who);
        if (reservedShareName(name))
            fail("cannot serve " + who + " over SMB: its share name '" + name +
                 "' is one Samba keeps for itself (global, globals, homes, printers, IPC$, in any case)");
        t += "\n[" + name + "]\n";
        t += "path = " + confValue(folder.string(), "drive folder", who) + "\n";
        t += "read only = no\n";
        t += "guest ok = yes\n";
        t += "force user = " + in.account + "\n";
    }
    return t;
}

SmbServers::SmbServers(fs::path root, std::vector<SmbServer> servers, std::vector<std::string> notServed)
    : root_(std::move(root)), servers_(std::move(servers)), notServed_(std::move(notServed)) {}

SmbServers::SmbServers(SmbServers&& other) noexcept
    : root_(std::move(other.root_)),
      servers_(std::move(other.servers_)),
      notServed_(std::move(other.notServed_)),
      released_(other.released_) {
    other.servers_.clear();
    other.released_ = true;
}

SmbServers::~SmbServers() {
    try {
        stop();
    } catch (...) {  // a destructor reports nothing; stop() is there to be called for errors
    }
}

SmbServers SmbServers::start(const fs::path& worldRoot, const SmbServeOptions& options) {
    const fs::path root = canonicalRoot(worldRoot);
    // Every folder served is below it.
    if (!validUtf8(root.string()))
        fail("cannot serve the world '" + shownUtf8(root.string()) +
             "' over SMB: its path is not valid UTF-8, which Samba cannot serve");
    // A serve that was killed may have left records: while their servers
    // run they belong to someone; what a dead one left (helpers, records,
    // lines in network.ini) is cleaned up.
    if (!runningSmbServers(root).empty())
        fail("SMB servers already run for the world " + root.string() + " (tvmworld serve --stop " + root.string() +
             ")");
    if (!readRecords(root).empty()) stopRecordedSmbServers(root);
    World w = World::load(root);
    const fs::path smbd = findSmbd(options.smbd);
    const std::string account = accountName();
    const mode_t mask = currentUmask();

    std::vector<std::string> notServed;
    std::vector<Pending> pending;
    const ComputerFolders folders(w);
    for (const auto& c : w.desc().network.computers) {
        const std::string name = cp1252ToUtf8(c.name);
        if (!c.switchedOn) {
            notServed.push_back(c.name + ": switched off");
        } else if (c.shares.empty()) {
            notServed.push_back(c.name + ": shares nothing");
        } else if (c.viaSmb()) {
            notServed.push_back(c.name + ": already reached at " + c.smbHost + ":" + std::to_string(c.smbPort));
        } else if (!folders.find(c.name)) {
            notServed.push_back(c.name + ": has no folder in this world");
        } else {
            Pending p;
            p.server.computer = c.name;
            p.state = smbFolder(root) / name;
            p.server.configFile = p.state / kConfigFile;
            SmbConfigInput in;
            in.computer = c.name;
            in.workgroup = c.workgroup;
            in.stateFolder = p.state;
            in.account = account;
            in.fileMode = 0666 & ~mask;
            in.folderMode = 0777 & ~mask;
            for (const auto& s : c.shares) in.shares.emplace_back(s.name, w.driveFolder(c.name, s.drive));
            // Samba follows the share's own path wherever it leads: what the
            // folder view refuses is not served either.
            const fs::path computerFolder = w.computerFolder(c.name);
            if (!host::isBeneath(root, computerFolder))
                fail("cannot serve " + name + " over SMB: its folder " + computerFolder.string() +
                     " leads out of the world (a link)");
            for (const auto& [share, folder] : in.shares)
                if (!host::isBeneath(root, folder))
                    fail("cannot serve " + name + " over SMB: the folder " + folder.string() + " of its share " +
                         cp1252ToUtf8(share) + " leads out of the world (a link)");
            // Checked now, before any server starts; written once its port is known.
            smbConfigText(in);
            pending.push_back(p);
        }
    }

    makeFolder(smbFolder(root), 0700);
    PortPicker ports(options.basePort);
    std::vector<SmbServer> started;
    auto cleanUp = [&] {
        std::vector<fs::path> files;
        std::vector<pid_t> children;
        for (const auto& p : pending) {
            files.push_back(p.server.configFile);
            children.push_back(p.server.pid);
        }
        endServerProcesses(files, children);
        for (const auto& p : pending) removeRecord(p.state);
    };
    try {
        auto launch = [&](Pending& p) {
            p.server.port = ports.pick();
            ++p.attempts;
            SmbConfigInput in;
            const ComputerDesc* c = w.findComputer(p.server.computer);
            in.computer = c->name;
            in.workgroup = c->workgroup;
            in.port = p.server.port;
            in.stateFolder = p.state;
            in.account = account;
            in.fileMode = 0666 & ~mask;
            in.folderMode = 0777 & ~mask;
            for (const auto& s : c->shares) in.shares.emplace_back(s.name, w.driveFolder(c->name, s.drive));
            writeWorldFile(root, p.server.configFile, smbConfigText(in));
            p.server.pid = spawnSmbd(smbd, p, options.endWithParent);
            writeWorldFile(root, p.state / kRecordFile,
                           "pid " + std::to_string(p.server.pid) + " port " + std::to_string(p.server.port) + "\n");
        };
        for (auto& p : pending) {
            // Samba's state of an earlier run goes: each start is a fresh server.
            std::error_code ec;
            if (fs::is_symlink(p.state, ec)) fs::remove(p.state, ec);
            fs::remove_all(p.state, ec);
            makeFolder(p.state, 0700);  // Samba makes its ncalrpc folder itself, with the modes it checks
            launch(p);
        }
        // All start together; each is waited for until it accepts connections.
        const auto deadline = Clock::now() + std::chrono::seconds(options.startSeconds);
        std::vector<bool> ready(pending.size(), false);
        size_t left = pending.size();
        while (left > 0) {
            for (size_t i = 0; i < pending.size(); ++i) {
                if (ready[i]) continue;
                Pending& p = pending[i];
                int status = 0;
                if (::waitpid(p.server.pid, &status, WNOHANG) == p.server.pid) {
                    p.server.pid = 0;
                    // Another program took the port between our look and smbd's bind: the next one.
                    if (!portIsFree(p.server.port) && p.attempts < kPortAttempts) {
                        endServerProcesses({p.server.configFile}, {});
                        launch(p);
                        continue;
                    }
                    fail("the SMB server of " + cp1252ToUtf8(p.server.computer) +
                         " (127.0.0.1:" + std::to_string(p.server.port) + ") ended at start-up (" + exitText(status) +
                         ")" + logTail(p.state));
                }
                const PortState state = portState(p.server.port, p.server.pid);
                if (state == PortState::Taken) {
                    // Another program answers on that port: this server starts again on the next one.
                    if (p.attempts >= kPortAttempts)
                        fail("the SMB server of " + cp1252ToUtf8(p.server.computer) +
                             " did not get a port of its own in " + std::to_string(kPortAttempts) +
                             " tries: another program listens on 127.0.0.1:" + std::to_string(p.server.port));
                    const pid_t pid = std::exchange(p.server.pid, 0);
                    endServerProcesses({p.server.configFile}, {pid});
                    launch(p);
                    continue;
                }
                if (state == PortState::Ours) {
                    ready[i] = true;
                    --left;
                }
            }
            if (left == 0) break;
            if (Clock::now() > deadline)
                for (size_t i = 0; i < pending.size(); ++i)
                    if (!ready[i])
                        fail("the SMB server of " + cp1252ToUtf8(pending[i].server.computer) +
                             " did not accept connections on 127.0.0.1:" + std::to_string(pending[i].server.port) +
                             " within " + std::to_string(options.startSeconds) + " s" + logTail(pending[i].state));
            std::this_thread::sleep_for(kPollStep);
        }
        for (const auto& p : pending) {
            ComputerDesc* c = nullptr;
            for (auto& d : w.desc().network.computers)
                if (d.name == p.server.computer) c = &d;
            c->smbHost = kLoopback;
            c->smbPort = p.server.port;
            started.push_back(p.server);
        }
        w.save();
    } catch (...) {
        cleanUp();
        throw;
    }
    return SmbServers(root, std::move(started), std::move(notServed));
}

void SmbServers::stop() {
    if (released_ || servers_.empty()) return;
    std::vector<fs::path> files;
    std::vector<pid_t> children;
    std::vector<std::pair<std::string, uint16_t>> served;
    for (const auto& s : servers_) {
        files.push_back(s.configFile);
        children.push_back(s.pid);
        served.emplace_back(s.configFile.parent_path().filename().string(), s.port);
    }
    const auto left = endServerProcesses(files, children);
    std::vector<SmbServer> servers = std::move(servers_);
    servers_.clear();
    for (const auto& s : servers) removeRecord(s.configFile.parent_path());
    throwIfLeft(left);
    removeAddresses(root_, served);
}

void SmbServers::release() { released_ = true; }

std::vector<std::string> SmbServers::reapEnded() {
    std::vector<std::string> ended;
    for (auto& s : servers_) {
        if (s.pid <= 0) continue;
        int status = 0;
        if (::waitpid(s.pid, &status, WNOHANG) == s.pid) {
            s.pid = 0;
            ended.push_back(s.computer);
        }
    }
    return ended;
}

std::vector<std::string> stopRecordedSmbServers(const fs::path& worldRoot) {
    const fs::path root = canonicalRoot(worldRoot);
    const auto records = readRecords(root);
    std::vector<fs::path> files;
    std::vector<std::pair<std::string, uint16_t>> served;
    for (const auto& r : records) {
        files.push_back(r.state / kConfigFile);
        if (r.port) served.emplace_back(r.state.filename().string(), r.port);
    }
    const std::vector<std::string> stopped = runningSmbServers(root);
    // The recorded pids are not ours to wait for: the processes are found by
    // their configuration file, which a reused pid does not carry.
    const auto left = endServerProcesses(files, {});
    for (const auto& r : records) removeRecord(r.state);
    throwIfLeft(left);
    removeAddresses(root, served);
    return stopped;
}

std::vector<std::string> runningSmbServers(const fs::path& worldRoot) {
    const fs::path root = canonicalRoot(worldRoot);
    std::set<std::string> args;
    const auto records = readRecords(root);
    for (const auto& r : records) args.insert(configArgument(r.state / kConfigFile));
    const auto running = args.empty() ? decltype(processesWithArgument(args)){} : processesWithArgument(args);
    // The server itself, not only helpers it left behind (a serve killed
    // outright takes its smbd along, not Samba's RPC helpers).
    std::vector<std::string> out;
    for (const auto& r : records) {
        auto it = running.find(configArgument(r.state / kConfigFile));
        if (it != running.end() && std::find(it->second.begin(), it->second.end(), r.pid) != it->second.end())
            out.push_back(utf8ToCp1252(r.state.filename().string()));
    }
    return out;
}

}  // namespace tvm::platform
