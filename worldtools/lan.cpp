/*
 * Builds an SMB network for a world on one machine: each computer is a network namespace with its
 * own nmbd and smbd, wired by a veth pair to a bridge in a hub namespace. lanUp writes the record
 * and the settings below the world's lan folder, makes the namespaces, starts the daemons and
 * waits until lists and names answer; if that fails it calls lanDown. Status, exec and faults read
 * the record back, so they need a finished lanUp, while lanDown finds the namespaces by their name
 * prefix. A process belongs to a computer when it sits in that computer's namespace; pid files
 * only help to report.
 */
#include "worldtools/lan.h"

#include <fcntl.h>
#include <libsmbclient.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/volume/smb/smb_library.h"
#include "worldtools/samba_launcher.h"
#include "platform/text.h"
#include "platform/world/world.h"

namespace tvm::worldtools {

namespace {

using namespace tvm::platform;
using Clock = std::chrono::steady_clock;

// "ip netns add" leaves one file per namespace here. Opening it gives setns its descriptor, and
// its inode identifies the namespace.
constexpr char kNetnsDir[] = "/run/netns";
constexpr char kRunSamba[] = "/run/samba";
// While this file exists in the lan folder, lanUp refuses to start and the other commands take the
// LAN as up.
constexpr char kRecord[] = "lan.rec";
constexpr auto kPoll = std::chrono::milliseconds(50);
// Starting every daemon of a workgroup at once overflows its master's
// receive buffer with announcements: the others follow the masters this
// far apart.
constexpr auto kStagger = std::chrono::milliseconds(40);
// endProcesses sends SIGKILL 10 s after SIGTERM and gives up 5 s later, so one call lasts about 15
// s at most.
constexpr auto kTermGrace = std::chrono::seconds(10);
constexpr auto kKillGrace = std::chrono::seconds(5);

// Being noreturn, it can end a function that returns a value, as in findIn, without a dummy return
// after it.
[[noreturn]] void fail(const std::string& text) { throw LanError(text); }

// Everything the LAN keeps on disk is below this folder, with one subfolder per computer named by
// its number, so removing it removes all of that.
fs::path lanFolder(const fs::path& root) { return root / "lan"; }
fs::path computerState(const fs::path& root, int n) { return lanFolder(root) / std::to_string(n); }

// lanId hashes the path text, so a relative path or a symbolic link must first become the one real
// path; otherwise two spellings of a world would get two sets of namespaces. A path that does not
// exist ends here with an error.
fs::path canonicalRoot(const fs::path& worldRoot) {
    std::error_code ec;
    fs::path root = fs::canonical(worldRoot, ec);
    if (ec) fail("cannot use the world " + worldRoot.string() + ": " + ec.message());
    return root;
}

// With the id 0a1b2c3d the hub is tvl0a1b2c3d-hub and computer 7 is tvl0a1b2c3d-7. lanNamespaces
// selects by this prefix and lanDown tells the hub by its "-hub" ending, so the three forms must
// stay in step.
std::string prefixOf(const fs::path& root) { return "tvl" + lanId(root) + "-"; }
std::string hubOf(const fs::path& root) { return prefixOf(root) + "hub"; }
std::string nsOf(const fs::path& root, int n) { return prefixOf(root) + std::to_string(n); }

// PATH comes first, then the four fixed folders, because an ordinary PATH often lacks the sbin
// folders where these programs live. Empty PATH entries, which would mean the current folder, are
// skipped.
std::optional<fs::path> findProgram(const std::string& name) {
    std::vector<fs::path> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream ss(path);
        std::string d;
        while (std::getline(ss, d, ':'))
            if (!d.empty()) dirs.emplace_back(d);
    }
    for (const char* d : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) dirs.emplace_back(d);
    for (const auto& d : dirs)
        if (::access((d / name).c_str(), X_OK) == 0) return d / name;
    return std::nullopt;
}

fs::path needProgram(const std::string& name, const std::string& package) {
    auto p = findProgram(name);
    if (!p) fail(name + " is not installed (Debian package " + package + ": bash scripts/deps.sh --tests)");
    return *p;
}

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Buffered text may reach the file only at close, so the stream is tested after it; a full
    // disk would go unnoticed otherwise.
    out.close();
    if (!out) fail("cannot write " + file.string());
}

// A file that is missing or cannot be read gives an empty string. Callers rely on it: no pids file
// means no known daemons, no faults file means no faults, and a log not yet made simply lacks the
// awaited text.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---- processes -------------------------------------------------------------

struct NsId {
    // Device and inode together identify a namespace: /run/netns/NAME and /proc/PID/ns/net show
    // the same pair when both stand for the same one.
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const NsId& o) const { return dev == o.dev && ino == o.ino; }
};

// Empty when the file cannot be looked at, for instance because the process has ended or the
// namespace was deleted.
std::optional<NsId> nsIdOf(const fs::path& nsFile) {
    struct stat st {};
    if (::stat(nsFile.c_str(), &st) != 0) return std::nullopt;
    return NsId{st.st_dev, st.st_ino};
}

std::optional<NsId> namespaceId(const std::string& ns) { return nsIdOf(fs::path(kNetnsDir) / ns); }

// The processes in a network namespace: every one of them is ours, since
// the namespace is.
std::vector<pid_t> processesIn(const NsId& id) {
    std::vector<pid_t> out;
    std::error_code ec;
    // Processes come and go during the walk. One that ends after its folder was listed yields no
    // id below and is left out.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        // The caller is never in the list, so endProcesses cannot be told to end the very command
        // that runs it.
        if (pid == ::getpid()) continue;
        if (auto ns = nsIdOf(it->path() / "ns" / "net"); ns && *ns == id) out.push_back(pid);
    }
    return out;
}

// Also serves as the test for being alive: an ended process has no id, and a pid since reused by a
// process elsewhere on the machine does not match. Recorded pids therefore need this check before
// they are believed.
bool inNamespace(pid_t pid, const NsId& id) {
    auto ns = nsIdOf("/proc/" + std::to_string(pid) + "/ns/net");
    return ns && *ns == id;
}

// Takes any ended child of this process without blocking. It must not run while other code still
// waits for the status of a certain child, since that status would be gone.
void reapChildren() {
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
}

// SIGTERM to `pids`, SIGKILL to what is left after a grace time, each
// checked to be still in namespace `id` before it is signalled. True when
// all ended.
bool endProcesses(std::vector<pid_t> pids, const NsId& id) {
    for (pid_t p : pids)
        if (inNamespace(p, id)) ::kill(p, SIGTERM);
    const auto start = Clock::now();
    bool killed = false;
    while (true) {
        reapChildren();
        // What has ended or left the namespace drops out here, in the same round as a possible
        // SIGKILL, so the kill below needs no check of its own.
        pids.erase(std::remove_if(pids.begin(), pids.end(), [&](pid_t p) { return !inNamespace(p, id); }), pids.end());
        if (pids.empty()) return true;
        const auto waited = Clock::now() - start;
        // SIGKILL goes out once, after 10 s. From then on `killed` sends each round to the second
        // test, which returns false after 15 s in total.
        if (!killed && waited > kTermGrace) {
            for (pid_t p : pids) ::kill(p, SIGKILL);
            killed = true;
        } else if (waited > kTermGrace + kKillGrace) {
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

// Closes every descriptor above stderr in a child about to exec.
void closeFrom3() { ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); }

// Moves the calling process itself, and so whatever it executes later; there is no way back. It
// suits lanExec, which becomes the program, whereas run and spawnDaemon switch only in their
// child.
void enterNamespace(const std::string& ns) {
    const int fd = ::open((std::string(kNetnsDir) + "/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        // Closing the descriptor may overwrite errno, so the reason is kept before it.
        const int e = errno;
        if (fd >= 0) ::close(fd);
        errno = e;
        throw LanError("cannot enter the network namespace " + ns + ": " + std::strerror(e));
    }
    ::close(fd);
}

// The child itself exits with 126 when it cannot join the namespace and 127 when the program
// cannot be executed. A program ended by the timeout shows 128 + 9 = 137.
struct CmdResult {
    int status = -1;  // exit status, 128 + signal, or -1 when it did not start
    std::string out, err;
};

// Runs a program (inside `ns` when given) and collects what it writes;
// killed after `timeout`.
CmdResult run(const std::vector<std::string>& args, const std::string& ns = {},
              std::chrono::seconds timeout = std::chrono::seconds(30), const std::string& input = {}) {
    // execv wants writable char pointers. argv points into this copy, so the copy must stay
    // unchanged until the child has executed. args[0] must be a full path, as execv does not
    // search PATH; findProgram supplies one.
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    int outP[2], errP[2], inP[2];
    if (::pipe2(outP, O_CLOEXEC) != 0 || ::pipe2(errP, O_CLOEXEC) != 0 || ::pipe2(inP, O_CLOEXEC) != 0)
        fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    int nsFd = -1;
    if (!ns.empty()) {
        // Opened before the fork, so that a missing namespace is an exception here and not just an
        // exit code of the child.
        nsFd = ::open((std::string(kNetnsDir) + "/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0) fail("no network namespace " + ns + ": " + std::strerror(errno));
    }
    const pid_t pid = ::fork();
    if (pid < 0) fail(std::string("cannot fork: ") + std::strerror(errno));
    if (pid == 0) {
        if (nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) != 0) ::_exit(126);
        ::dup2(inP[0], 0);
        ::dup2(outP[1], 1);
        ::dup2(errP[1], 2);
        closeFrom3();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent must give up its copies of the ends the child uses: as long as one writing end of
    // an output pipe stays open here, the read below never sees the end of the output.
    if (nsFd >= 0) ::close(nsFd);
    ::close(outP[1]);
    ::close(errP[1]);
    ::close(inP[0]);
    if (!input.empty()) (void)!::write(inP[1], input.data(), input.size());
    ::close(inP[1]);
    CmdResult r;
    const auto deadline = Clock::now() + timeout;
    pollfd fds[2] = {{outP[0], POLLIN, 0}, {errP[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    // The loop ends when both output pipes are closed, not when the program exits, so output still
    // in the pipes at its exit is collected too.
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        // Waits for the time left but at most 1 s at once: with 30 s left it wakes after 1000 ms.
        // Past the deadline it polls every 200 ms until the killed program's pipes close.
        const int n = ::poll(fds, 2, left > 0 ? static_cast<int>(std::min<long long>(left, 1000)) : 200);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so a finished pipe can keep its place in the
                // array while the other is still read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (killed) r.err += "(ended after " + std::to_string(timeout.count()) + " s)";
    return r;
}

std::string firstLine(const std::string& text) {
    std::string t = text.substr(0, text.find('\n'));
    while (!t.empty() && (t.back() == '\r' || t.back() == ' ')) t.pop_back();
    return t;
}

// `ip` with its lines in batch mode, inside `ns` when given.
void ipBatch(const fs::path& ip, const std::string& ns, const std::string& lines, const std::string& what) {
    // "-n" makes ip switch to the namespace by itself, so run is called without one. "-batch -"
    // reads the lines from standard input, which run closes after writing them; ip stops at the
    // first line that fails.
    std::vector<std::string> args = {ip.string()};
    if (!ns.empty()) args.insert(args.end(), {"-n", ns});
    args.insert(args.end(), {"-batch", "-"});
    const CmdResult r = run(args, {}, std::chrono::seconds(60), lines);
    if (r.status != 0) fail("cannot " + what + ": " + firstLine(r.err.empty() ? r.out : r.err));
}

// ---- the record --------------------------------------------------------------

void writeRecord(const fs::path& root, const std::vector<LanComputer>& computers) {
    // One line per computer, such as "computer 3 PC3 OFFICE on master", in UTF-8, while the names
    // in memory are in code page 1252. The fields are parted by blanks and read back in this
    // order, so readRecord must change along with it.
    std::string t = "lan " + lanId(root) + "\n";
    for (const auto& c : computers)
        t += "computer " + std::to_string(c.number) + " " + cp1252ToUtf8(c.name) + " " + cp1252ToUtf8(c.workgroup) +
             " " + (c.switchedOn ? "on" : "off") + " " + (c.master ? "master" : "-") + "\n";
    writeFile(lanFolder(root) / kRecord, t);
}

std::vector<LanComputer> readRecord(const fs::path& root) {
    const fs::path file = lanFolder(root) / kRecord;
    std::ifstream in(file);
    if (!in) fail("no LAN is up for the world " + root.string() + " (tvmworld lan up " + root.string() + ")");
    // The record holds no remarks; they come from the world as it is now.
    const World w = World::load(root);
    std::vector<LanComputer> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind, name, wg, power, role;
        int n = 0;
        // Skips the leading "lan" line and empty lines. A "computer" line with a field missing is
        // an error instead, so a damaged record is not half used.
        if (!(ls >> kind) || kind != "computer") continue;
        if (!(ls >> n >> name >> wg >> power >> role)) fail(file.string() + ": a line it cannot read: " + line);
        LanComputer c;
        c.number = n;
        c.name = utf8ToCp1252(name);
        c.workgroup = utf8ToCp1252(wg);
        c.switchedOn = power == "on";
        c.master = role == "master";
        // Address and namespace are not stored but worked out again from the number, by the same
        // functions lanUp used.
        c.address = lanAddress(n);
        c.ns = nsOf(root, n);
        if (const ComputerDesc* d = w.findComputer(c.name)) c.remark = d->remark;
        out.push_back(c);
    }
    return out;
}

// Returns a reference into the caller's vector, which must outlive it. Upper and lower case count
// as the same, and a name not found throws.
const LanComputer& findIn(const std::vector<LanComputer>& computers, const std::string& name) {
    for (const auto& c : computers)
        if (equalsNoCase(c.name, name)) return c;
    fail("no computer named " + cp1252ToUtf8(name) + " in the LAN");
}

// Gives daemon name to pid as last started. The numbers may be stale after a daemon has died, so
// callers check them with inNamespace. A missing file gives an empty map.
std::map<std::string, pid_t> readPids(const fs::path& root, int n) {
    std::map<std::string, pid_t> out;
    std::istringstream in(readFile(computerState(root, n) / "pids"));
    std::string daemon;
    long pid = 0;
    while (in >> daemon >> pid)
        if (pid > 0) out[daemon] = static_cast<pid_t>(pid);
    return out;
}

std::vector<std::string> readFaults(const fs::path& root, int n) {
    std::vector<std::string> out;
    std::istringstream in(readFile(computerState(root, n) / "faults"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

// A fault's kind is its first word: "slow 200 ms" and "slow 50 ms" are both "slow", so a new one
// replaces the old. Without a line the kind is just removed; other kinds stay.
void setFault(const fs::path& root, int n, const std::string& kind, const std::optional<std::string>& line) {
    std::vector<std::string> faults = readFaults(root, n);
    faults.erase(std::remove_if(faults.begin(), faults.end(),
                                [&](const std::string& f) { return f.substr(0, f.find(' ')) == kind; }),
                 faults.end());
    if (line) faults.push_back(*line);
    std::string t;
    for (const auto& f : faults) t += f + "\n";
    writeFile(computerState(root, n) / "faults", t);
}

// ---- Samba ----------------------------------------------------------------------

void checkConfValue(const std::string& utf8, const std::string& what, const std::string& who) {
    // A line break in a value would begin a new setting, which is why control characters are
    // refused. Bytes above 0x7F pass, so accented letters in UTF-8 are accepted.
    for (unsigned char ch : utf8)
        if (ch < 0x20 || ch == 0x7F || ch == '%' || ch == '\\' || ch == '"')
            fail("cannot put " + who + " on the LAN: its " + what + " '" + utf8 +
                 "' holds a character a Samba configuration cannot hold as it stands (control character, %, \\ or \")");
}

// Replaces the one line of `text` that starts with `key` by `line`.
void replaceSetting(std::string& text, const std::string& key, const std::string& line) {
    // The line break in front ties the key to the start of a line: "interfaces" is not found
    // inside a line that merely contains the word. The very first line of the text can therefore
    // never be replaced.
    const size_t at = text.find("\n" + key);
    if (at == std::string::npos) fail("the SMB server settings hold no '" + key + "' line");
    const size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, line);
}

// The shares are served as the owner of the world's folder, so files made over the network belong
// to the same user as the world.
std::string accountOf(const fs::path& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) fail("cannot look at " + root.string() + ": " + std::strerror(errno));
    // The strings of `pw` lie in this buffer; the name is copied into the returned string before
    // the buffer goes.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(st.st_uid, &pw, buf.data(), buf.size(), &found) != 0 || !found)
        fail("the owner " + std::to_string(st.st_uid) + " of the world has no account name for the shares' guest");
    return found->pw_name;
}

// The settings of a computer's nmbd and smbd: the shares as "tvmworld
// serve" gives them (the same file behaviour), on its own address with
// NetBIOS and SMB1 browsing.
std::string lanConfig(const World& w, const ComputerDesc& c, const LanComputer& lc, int osLevel, const fs::path& state,
                      const std::string& account, const char* logName) {
    // The base text comes from smbConfigText. The settings that must differ on the LAN are then
    // replaced line by line, and replaceSetting throws if a line it expects is not there, so a
    // change in the base text shows up at once.
    SmbConfigInput in;
    in.computer = c.name;
    in.workgroup = c.workgroup;
    in.port = 445;
    in.stateFolder = state;
    in.account = account;
    for (const auto& s : c.shares) in.shares.emplace_back(s.name, w.driveFolder(c.name, s.drive));
    std::string t = smbConfigText(in);
    const std::string who = cp1252ToUtf8(c.name);
    const std::string remark = cp1252ToUtf8(c.remark);
    checkConfValue(remark, "remark", who);
    // Puts the LAN's own heading in place of the first line of the base text.
    t = "# Host " + who + " of the LAN, made by tvmworld lan up; remade at each start.\n" + t.substr(t.find('\n') + 1);
    replaceSetting(t, "server string", "server string = " + remark);
    // All computers share one /16 network, as the addresses lanUp sets do, so a NetBIOS broadcast
    // from one reaches all.
    replaceSetting(t, "interfaces", "interfaces = " + lc.address + "/16");
    replaceSetting(t, "smb ports", "smb ports = 445 139");
    replaceSetting(t, "disable netbios", "disable netbios = no");
    // nmbd and smbd each get a log name of their own. lanUp looks in log.nmbd for the line that
    // tells of a won election, so that name must match there.
    replaceSetting(t, "log file", "log file = " + (state / logName).string());
    // The 9 is the length of "[global]" with its line break. The browse settings go directly below
    // that heading; added at the end of the text they would belong to the last share.
    const size_t global = t.find("[global]\n") + 9;
    std::string browse;
    browse += "server min protocol = NT1\n";
    browse += "name resolve order = bcast\n";
    browse += "wins support = no\n";
    browse += "dns proxy = no\n";
    browse += "local master = yes\n";
    browse += "domain master = no\n";
    // Equal levels make every computer win its own election and none stay master.
    browse += "os level = " + std::to_string(osLevel) + "\n";
    browse += std::string("preferred master = ") + (lc.master ? "yes" : "no") + "\n";
    browse += "rpc start on demand helpers = no\n";
    t.insert(global, browse);
    return t;
}

// browse and nmblookup both use this file, which lanUp writes before either runs.
fs::path clientConfig(const fs::path& root) { return lanFolder(root) / "client.conf"; }

// Keeps the client's locks, caches and log inside the LAN's folder, away from those of the
// machine's own Samba, and holds it to SMB1 and to name lookup by broadcast, as the LAN's servers
// expect.
void writeClientConfig(const fs::path& root) {
    const fs::path state = lanFolder(root) / "client";
    fs::create_directories(state);
    std::string t = "[global]\n";
    t += "client min protocol = NT1\nclient max protocol = NT1\n";
    t += "name resolve order = bcast\n";
    for (const char* key : {"lock directory", "state directory", "cache directory", "private dir", "pid directory"})
        t += std::string(key) + " = " + state.string() + "\n";
    t += "log file = " + (state / "log.client").string() + "\n";
    writeFile(clientConfig(root), t);
}

// Starts a daemon inside the computer's namespace, in a mount namespace of
// its own where its state's run/ is /run/samba (nmbd binds a socket at a
// compiled-in path there: shared, every nmbd would get the others' packets).
pid_t spawnDaemon(const std::vector<std::string>& args, const std::string& ns, const fs::path& runSamba,
                  const fs::path& log, const fs::path& input = "/dev/null") {
    // All files and pipes are opened before the fork, so that those failures are thrown with their
    // reason. What fails later, in the daemon's process, comes back through errPipe.
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int nsFd = ::open((std::string(kNetnsDir) + "/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    // A FIFO opened both ways never ends: a program that quits at the end of its console input stays.
    const int devNull = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int errPipe[2];
    if (nsFd < 0 || devNull < 0 || out < 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        fail("cannot prepare " + args[0] + " in " + ns + ": " + std::strerror(errno));
    // Only the middle process learns the daemon's pid from fork, so it hands the number over
    // through this pipe before it exits. A failed second fork sends -1, which is reported below.
    int pidPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    // Twice forked: the daemon is init's child, not ours, so that whoever
    // stops it need not be the one to reap it.
    const pid_t middle = ::fork();
    if (middle < 0) fail(std::string("cannot fork: ") + std::strerror(errno));
    if (middle == 0) {
        // Only system calls from here to exec.
        ::setsid();  // it outlives the command that started it
        const pid_t daemon = ::fork();
        if (daemon != 0) {
            (void)!::write(pidPipe[1], &daemon, sizeof daemon);
            ::_exit(daemon > 0 ? 0 : 127);
        }
        // Counts the checks from 1. The number indexes the `steps` texts further down, so a check
        // added or moved here needs the same change there.
        int step = 0;
        auto check = [&](bool ok) {
            ++step;
            if (ok) return;
            const int e[2] = {step, errno};
            (void)!::write(errPipe[1], e, sizeof e);
            ::_exit(127);
        };
        check(::setns(nsFd, CLONE_NEWNET) == 0);
        // The delay line's programs pass an empty runSamba and stay in the machine's mount
        // namespace: each of the three mount checks then succeeds without doing anything but still
        // counts.
        check(runSamba.empty() || ::unshare(CLONE_NEWNS) == 0);
        // Without private mounts the bind mount below could spread to the whole machine, and every
        // daemon would again share one /run/samba.
        check(runSamba.empty() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
        check(runSamba.empty() || ::mount(runSamba.c_str(), kRunSamba, nullptr, MS_BIND, nullptr) == 0);
        // The signal mask survives exec. Cleared here, it cannot leave SIGTERM blocked in the
        // daemon, which would make each stop wait for SIGKILL.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        check(::dup2(devNull, 0) >= 0 && ::dup2(out, 1) >= 0 && ::dup2(out, 2) >= 0);
        // Only marks the descriptors to be closed by exec. errPipe thus stays usable if execv
        // fails, and its closing tells the parent that execv succeeded.
        closeFrom3();
        ::execv(argv[0], argv.data());
        // Reached only when execv has returned, that is, failed; it reports step 6, "start".
        check(false);
    }
    ::close(errPipe[1]);
    ::close(pidPipe[1]);
    ::close(nsFd);
    ::close(devNull);
    ::close(out);
    pid_t pid = -1;
    ssize_t got;
    do {
        got = ::read(pidPipe[0], &pid, sizeof pid);
    } while (got < 0 && errno == EINTR);
    ::close(pidPipe[0]);
    int status = 0;
    ::waitpid(middle, &status, 0);
    int e[2] = {0, 0};
    ssize_t n;
    do {
        // Blocks until the daemon's process has executed its program or failed. Success closes the
        // pipe and reads as 0 bytes; a failure delivers two ints, the step and errno. The parent's
        // own writing end had to be closed above for this to end.
        n = ::read(errPipe[0], e, sizeof e);
    } while (n < 0 && errno == EINTR);
    ::close(errPipe[0]);
    if (got != static_cast<ssize_t>(sizeof pid) || pid <= 0)
        fail("cannot start " + args[0] + " in " + ns + ": cannot fork");
    if (n == static_cast<ssize_t>(sizeof e)) {
        static const char* steps[] = {"",
                                      "enter its network namespace",
                                      "make its mount namespace",
                                      "make its mounts private",
                                      "mount its /run/samba",
                                      "set its output",
                                      "start"};
        fail("cannot start " + args[0] + " in " + ns + ": " + steps[std::min(e[0], 6)] + ": " + std::strerror(e[1]));
    }
    return pid;
}

// Starts nmbd and smbd of a computer and records their pids.
void startDaemons(const fs::path& root, const LanComputer& c) {
    const fs::path state = computerState(root, c.number);
    std::string pids;
    // If smbd cannot start, nmbd is already running and no pids file is written. That does no harm
    // to stopping, which goes by the namespace.
    for (const char* daemon : {"nmbd", "smbd"}) {
        const fs::path program = needProgram(daemon, "samba");
        const fs::path conf = state / (std::string(daemon) + ".conf");
        // "-F" keeps the daemon in the foreground, so the pid spawnDaemon returns remains that of
        // the daemon itself.
        const pid_t pid =
            spawnDaemon({program.string(), "-F", "--no-process-group", "--configfile=" + conf.string(), "-d", "0"},
                        c.ns, state / "run", state / (std::string(daemon) + ".out"));
        pids += std::string(daemon) + " " + std::to_string(pid) + "\n";
    }
    writeFile(state / "pids", pids);
}

// Stops every process in a computer's namespace (its daemons, and what ran there).
bool stopDaemons(const fs::path& root, const LanComputer& c) {
    // Works from the namespace, not from the pids file, and so also ends children of smbd and
    // programs lanExec started there. A namespace that is gone counts as stopped.
    const auto id = namespaceId(c.ns);
    fs::remove(computerState(root, c.number) / "pids");
    if (!id) return true;
    return endProcesses(processesIn(*id), *id);
}

// Keeps empty fields: "W|OFFICE|" gives three parts, the last one empty. browse depends on this,
// as it drops lines with fewer than three.
std::vector<std::string> splitBars(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        const size_t bar = line.find('|', at);
        out.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) return out;
        at = bar + 1;
    }
}

// Whether a workgroup's master lists every switched-on computer of it and every workgroup.
bool listComplete(const BrowseList& list, const std::vector<LanComputer>& computers, const std::string& workgroup) {
    if (!list.error.empty()) return false;
    for (const auto& c : computers) {
        if (!c.switchedOn) continue;
        // A computer of the same workgroup must be among the servers by its own name; for one of
        // another workgroup, that workgroup's name must be listed. Switched-off computers are not
        // asked for, and extra entries do not matter.
        const auto& names = equalsNoCase(c.workgroup, workgroup) ? list.servers : list.workgroups;
        const std::string& want = equalsNoCase(c.workgroup, workgroup) ? c.name : c.workgroup;
        if (std::none_of(names.begin(), names.end(), [&](const auto& e) { return equalsNoCase(e.first, want); }))
            return false;
    }
    return true;
}

void say(const LanUpOptions& o, const std::string& line) {
    if (o.progress) *o.progress << line << std::endl;
}

// The computer's cable through a delay line, or back straight to the hub
// (ms 0). This kernel has no netem: in the hub, hN goes onto a bridge of
// its own with tap aN, a VDE hub on aN feeds wirefilter, which delays both
// directions into tap bN on br0. wirefilter runs without dpipe, which
// damages packets.
void slowLink(const fs::path& root, const LanComputer& c, int ms) {
    // An existing delay line is always taken out first, even when only the delay changes, so the
    // new one is built from the plain cable. The faults file tells whether there is one.
    if (ms < 0 || ms > 60000) fail("slow wants a delay from 0 to 60000 ms");
    const fs::path ip = needProgram("ip", "iproute2");
    const std::string hub = hubOf(root), n = std::to_string(c.number);
    const std::string peer = "h" + n, tapA = "a" + n, tapB = "b" + n, own = "s" + n;
    const fs::path dir = computerState(root, c.number) / "vde";
    const std::vector<std::string> faults = readFaults(root, c.number);
    const bool slowed =
        std::any_of(faults.begin(), faults.end(), [](const std::string& f) { return f.rfind("slow", 0) == 0; });
    if (slowed) {
        // The delay line's processes are the hub's that name its folder.
        const auto id = namespaceId(hub);
        // The folder ends in the computer's number and "/vde", so lan/1/vde does not match the
        // processes of lan/11/vde.
        std::vector<pid_t> line;
        if (id)
            for (pid_t p : processesIn(*id))
                if (readFile("/proc/" + std::to_string(p) + "/cmdline").find(dir.string()) != std::string::npos)
                    line.push_back(p);
        if (id && !endProcesses(line, *id)) fail("the delay line of " + cp1252ToUtf8(c.name) + " did not end");
        // Comes after the line's processes have ended, since they hold the two taps open. The
        // cable then goes straight back onto br0.
        ipBatch(
            ip, hub,
            "link del " + tapA + "\nlink del " + tapB + "\nlink del " + own + "\nlink set " + peer + " master br0\n",
            "take the delay line of " + cp1252ToUtf8(c.name) + " out");
        fs::remove_all(dir);
        setFault(root, c.number, "slow", std::nullopt);
    }
    if (ms == 0) return;
    const fs::path vdeSwitch = needProgram("vde_switch", "vde2");
    const fs::path wirefilter = needProgram("wirefilter", "vde2");
    fs::create_directories(dir);
    ipBatch(ip, hub,
            "tuntap add dev " + tapA + " mode tap\ntuntap add dev " + tapB + " mode tap\nlink add " + own +
                " type bridge stp_state 0 forward_delay 0\nlink set " + peer + " nomaster\nlink set " + peer +
                " master " + own + "\nlink set " + tapA + " master " + own + "\nlink set " + tapB +
                " master br0\nlink set " + own + " up\nlink set " + tapA + " up\nlink set " + tapB + " up\n",
            "put the delay line on the cable of " + cp1252ToUtf8(c.name));
    // Recorded as soon as the links are changed and before the programs start: if one of them
    // fails, the next call still finds the fault and takes the parts out again.
    setFault(root, c.number, "slow", "slow " + std::to_string(ms) + " ms");
    const std::string sock = (dir / "switch").string();
    // Both read commands on their standard input, and end with it.
    const fs::path console = dir / "console";
    if (::mkfifo(console.c_str(), 0600) != 0) fail("cannot make " + console.string() + ": " + std::strerror(errno));
    spawnDaemon({vdeSwitch.string(), "--hub", "--tap", tapA, "--sock", sock}, hub, {}, dir / "vde_switch.log", console);
    // wirefilter connects to the switch's socket, so the switch must have made it first. The wait
    // is at most 10 s; after that wirefilter is started anyway.
    const auto ready = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists(fs::path(sock) / "ctl") && Clock::now() < ready) std::this_thread::sleep_for(kPoll);
    spawnDaemon({wirefilter.string(), "-v", sock + ":tap://" + tapB, "-d", std::to_string(ms)}, hub, {},
                dir / "wirefilter.log", console);
}

}  // namespace

std::string lanId(const fs::path& canonicalRoot) {
    // FNV-1a: stable across runs and builds, unlike std::hash.
    uint32_t h = 2166136261u;
    // XOR first, then multiply; the unsigned product wraps at 32 bits, which the algorithm counts
    // on. The result is printed as exactly eight hex digits.
    for (unsigned char ch : canonicalRoot.string()) {
        h ^= ch;
        h *= 16777619u;
    }
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", h);
    return buf;
}

std::string lanAddress(int n) {
    return "10.77." + std::to_string((n - 1) / 250) + "." + std::to_string((n - 1) % 250 + 1);
}

// Returns the reason why a LAN cannot be made here, or nothing when it can.
std::optional<std::string> lanUnavailable() {
    if (::geteuid() != 0) return "the LAN needs root (network namespaces, Samba's daemons): run it with sudo";
    for (const auto& [program, package] :
         std::vector<std::pair<std::string, std::string>>{{"ip", "iproute2"}, {"nmbd", "samba"}, {"smbd", "samba"}})
        if (!findProgram(program)) return program + " is not installed (Debian package " + package + ")";
    // A throw-away namespace in a throw-away child says whether this kernel and container allow them.
    const pid_t pid = ::fork();
    // The trial happens in the child because unshare changes the process that calls it. _exit
    // leaves without running the parent's exit handlers or flushing its copied buffers.
    if (pid == 0) ::_exit(::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "this machine cannot make network namespaces here";
    return std::nullopt;
}

std::vector<std::string> lanNamespaces(const fs::path& worldRoot) {
    const std::string prefix = prefixOf(canonicalRoot(worldRoot));
    std::vector<std::string> out;
    std::error_code ec;
    // If the folder cannot be read, for instance because no namespace was ever made, the loop does
    // not run and the list is empty.
    for (fs::directory_iterator it(kNetnsDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    // Sorted as text, so "-10" comes before "-2".
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<LanComputer> lanComputers(const fs::path& worldRoot) { return readRecord(canonicalRoot(worldRoot)); }

// Asks from inside `fromNs` for all workgroups, and also for a workgroup's servers or an address's
// shares when those are given. Trouble while browsing comes back in the list's error text; only
// failures to set up the child throw.
BrowseList browse(const fs::path& worldRoot, const std::string& fromNs, const std::string& workgroup,
                  const std::string& address, std::chrono::seconds timeout) {
    const fs::path root = canonicalRoot(worldRoot);
    const std::string config = clientConfig(root).string();
    // The letter travels with each answer: W for a workgroup, S for a server, D for a share. It
    // also picks the entry type that is kept from that URL.
    std::vector<std::pair<char, std::string>> urls = {{'W', "smb://"}};
    if (!workgroup.empty()) urls.emplace_back('S', "smb://" + cp1252ToUtf8(workgroup));
    if (!address.empty()) urls.emplace_back('D', "smb://" + address);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    const int nsFd = ::open((std::string(kNetnsDir) + "/" + fromNs).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) fail("no network namespace " + fromNs + ": " + std::strerror(errno));
    // libsmbclient in a child of its own: it browses from inside the
    // namespace, and a library that hangs is ended by the alarm.
    const pid_t pid = ::fork();
    if (pid < 0) fail(std::string("cannot fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(static_cast<unsigned>(timeout.count()));
        // Answers are gathered here and written only after the browsing is over, so a child ended
        // by the alarm while browsing delivers none of them.
        std::string out;
        auto emit = [&](char kind, const std::string& a, const std::string& b) {
            out += std::string(1, kind) + "|" + a + "|" + b + "\n";
        };
        if (::setns(nsFd, CLONE_NEWNET) != 0) {
            emit('E', "", std::string("cannot enter ") + fromNs + ": " + std::strerror(errno));
        } else if (const auto* lib = win::detail::smbLibrary(); !lib) {
            emit('E', "", "libsmbclient cannot be loaded (Debian package libsmbclient0)");
        } else {
            SMBCCTX* ctx = lib->new_context();
            lib->setConfiguration(ctx, config.c_str());
            // Browsing is SMB1's: with SMB2 allowed, smb:// answers with no entries.
            lib->setOptionProtocols(ctx, "NT1", "NT1");
            // Limits the library's waits to 10 s at most, in milliseconds, while the alarm above
            // limits the child as a whole.
            lib->setTimeout(ctx, static_cast<int>(std::min<long long>(timeout.count(), 10)) * 1000);
            lib->setFunctionAuthDataWithContext(
                ctx, [](SMBCCTX*, const char*, const char*, char*, int, char* user, int, char* pass, int) {
                    user[0] = '\0';  // anonymous, as a workstation browses
                    pass[0] = '\0';
                });
            if (!lib->init_context(ctx)) {
                emit('E', "", std::string("libsmbclient does not start: ") + std::strerror(errno));
            } else {
                for (const auto& [kind, url] : urls) {
                    SMBCFILE* dir = lib->getFunctionOpendir(ctx)(ctx, url.c_str());
                    if (!dir) {
                        // One URL that fails does not stop the others; its error is kept next to
                        // what they found.
                        emit('E', url, std::strerror(errno));
                        continue;
                    }
                    while (const smbc_dirent* e = lib->getFunctionReaddir(ctx)(ctx, dir)) {
                        const bool wanted = (kind == 'W' && e->smbc_type == SMBC_WORKGROUP) ||
                                            (kind == 'S' && e->smbc_type == SMBC_SERVER) ||
                                            (kind == 'D' && e->smbc_type == SMBC_FILE_SHARE);
                        if (wanted) emit(kind, e->name, e->comment ? e->comment : "");
                    }
                    lib->getFunctionClosedir(ctx)(ctx, dir);
                }
            }
        }
        // A pipe may take only part of a long text at once, so the rest is written in further
        // rounds.
        for (size_t at = 0; at < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(nsFd);
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    BrowseList list;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto f = splitBars(line);
        if (f.size() < 3) continue;
        const std::string a = utf8ToCp1252(f[1]), b = utf8ToCp1252(f[2]);
        if (f[0] == "W") list.workgroups.emplace_back(a, b);
        if (f[0] == "S") list.servers.emplace_back(a, b);
        if (f[0] == "D") list.shares.emplace_back(a, b);
        if (f[0] == "E") list.error += (list.error.empty() ? "" : "; ") + (f[1].empty() ? "" : f[1] + ": ") + f[2];
    }
    // A child ended by a signal, as the alarm does, is reported as having given no answer. Without
    // this a timeout would look like an empty but valid list.
    if (WIFSIGNALED(status))
        list.error += (list.error.empty() ? "" : "; ") + std::string("no answer within ") +
                      std::to_string(timeout.count()) + " s";
    return list;
}

std::vector<LanComputer> lanUp(const fs::path& worldRoot, const LanUpOptions& options) {
    if (auto why = lanUnavailable()) fail(*why);
    const fs::path root = canonicalRoot(worldRoot);
    const fs::path ip = needProgram("ip", "iproute2");
    // This check has to stay before the try block: failing inside it would call lanDown and tear
    // down the LAN that is already running.
    if (fs::exists(lanFolder(root) / kRecord) || !lanNamespaces(root).empty())
        fail("a LAN is already up for this world, or was left by a crash: tvmworld lan down " + root.string());
    const World w = World::load(root);
    if (!w.desc().network.available) fail("the world has no network (network.ini: available = no)");
    // Each daemon mounts its own folder over it; Samba's packages make it
    // only when their own services start, which a test machine may never do.
    if (::mkdir(kRunSamba, 0755) != 0 && errno != EEXIST)
        fail(std::string("cannot make ") + kRunSamba + ": " + std::strerror(errno));
    const std::string account = accountOf(root);

    // Numbered in network.ini order; the first switched-on computer of a
    // workgroup is its preferred master.
    std::vector<LanComputer> computers;
    std::map<std::string, int> rank;  // upper-case workgroup -> computers ranked so far
    const ComputerFolders folders(w);
    for (const auto& d : w.desc().network.computers) {
        // Such a computer uses up no number, so the numbers of the others stay without gaps.
        if (!folders.find(d.name)) {
            say(options, cp1252ToUtf8(d.name) + ": no folder in this world, not on the LAN");
            continue;
        }
        LanComputer c;
        c.name = d.name;
        c.workgroup = d.workgroup;
        c.remark = d.remark;
        c.number = static_cast<int>(computers.size()) + 1;
        c.address = lanAddress(c.number);
        c.ns = nsOf(root, c.number);
        c.switchedOn = d.switchedOn;
        // Only switched-on computers count up, so the first of them finds 0 and becomes master.
        // With PC1 off and PC2 and PC3 on in one workgroup, PC2 is the master.
        if (c.switchedOn) c.master = rank[upperAscii(d.workgroup)]++ == 0;
        computers.push_back(c);
    }
    if (computers.empty()) fail("no computer of the world has a folder: nothing to put on the LAN");
    if (computers.size() > 65000) fail("too many computers for one LAN");

    try {
        // Without a record or namespaces, whatever is still in the folder is left over. Old logs
        // must go as well, or the wait for the elections would find last time's message.
        fs::remove_all(lanFolder(root));
        fs::create_directories(lanFolder(root));
        // Written before the first namespace exists, so a run that breaks off from here on leaves
        // a mark that makes the next lanUp ask for lanDown.
        writeRecord(root, computers);
        writeClientConfig(root);
        const std::string hub = hubOf(root);
        // Switched-off computers also get a namespace, an address and settings, so that
        // LanFault::On only has to start their daemons.
        std::string nsLines = "netns add " + hub + "\n";
        for (const auto& c : computers) nsLines += "netns add " + c.ns + "\n";
        ipBatch(ip, {}, nsLines, "make the network namespaces");
        // Without spanning tree and forward delay a port passes packets at once; otherwise the
        // first broadcasts of the daemons could be lost.
        std::string hubLines = "link add br0 type bridge stp_state 0 forward_delay 0\nlink set br0 up\n";
        for (const auto& c : computers) {
            const std::string peer = "h" + std::to_string(c.number);
            // The far end is created directly inside the computer's namespace, so each can be
            // called eth0 without a clash. The near ends share the hub and carry the computer's
            // number.
            hubLines += "link add " + peer + " type veth peer name eth0 netns " + c.ns + "\n";
            hubLines += "link set " + peer + " master br0 up\n";
        }
        ipBatch(ip, hub, hubLines, "make the hub");
        for (const auto& c : computers)
            ipBatch(ip, c.ns, "link set lo up\naddr add " + c.address + "/16 dev eth0\nlink set eth0 up\n",
                    "set up the link of " + cp1252ToUtf8(c.name));
        say(options, std::to_string(computers.size()) + " hosts on the hub " + hub);

        std::map<std::string, int> levels;
        for (const auto& c : computers) {
            const ComputerDesc* d = w.findComputer(c.name);
            const fs::path state = computerState(root, c.number);
            fs::create_directories(state / "run");
            // Counts down within a workgroup: its first three computers get 255, 254 and 253, and
            // from the 255th on the level stays 1. Both this and the choice of master follow the
            // record's order.
            const int level = 255 - std::min(254, levels[upperAscii(c.workgroup)]++);
            for (const char* daemon : {"nmbd", "smbd"})
                writeFile(state / (std::string(daemon) + ".conf"),
                          lanConfig(w, *d, c, level, state, account,
                                    daemon == std::string("nmbd") ? "log.nmbd" : "log.smbd"));
        }
        for (const auto& c : computers)
            if (c.master) startDaemons(root, c);
        // The others' first announcements are lost on a workgroup with no
        // master yet, and sent again only minutes later: they start once
        // every master has won its election (bounded; late ones follow all the same).
        const auto elected = Clock::now() + std::min<std::chrono::seconds>(options.wait, std::chrono::seconds(60));
        for (const auto& c : computers) {
            if (!c.master) continue;
            const fs::path log = computerState(root, c.number) / "log.nmbd";
            while (readFile(log).find("is now a local master browser") == std::string::npos && Clock::now() < elected)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        say(options, "masters elected");
        for (const auto& c : computers) {
            if (!c.switchedOn || c.master) continue;
            std::this_thread::sleep_for(kStagger);
            startDaemons(root, c);
        }
        say(options, "daemons started");
        if (!options.waitForLists) return computers;

        const auto start = Clock::now();
        const auto deadline = start + options.wait;
        std::set<std::string> pending;
        // Holds the masters whose lists are still incomplete. When no computer is switched on it
        // is empty, and the loop below does not run.
        for (const auto& c : computers)
            if (c.master) pending.insert(c.name);
        while (!pending.empty()) {
            for (const auto& c : computers) {
                if (!pending.count(c.name)) continue;
                // Each master is asked from its own namespace, for its own workgroup. A browse
                // that fails counts as incomplete and is tried again in the next round.
                if (listComplete(browse(root, c.ns, c.workgroup, {}, std::chrono::seconds(10)), computers,
                                 c.workgroup)) {
                    pending.erase(c.name);
                    const auto s = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
                    say(options, "workgroup " + cp1252ToUtf8(c.workgroup) + ": browse list complete after " +
                                     std::to_string(s) + " s");
                }
            }
            if (pending.empty()) break;
            // Tested after a full round, so every pending master is asked at least once, even with
            // a very short wait.
            if (Clock::now() > deadline) {
                std::string names;
                for (const auto& c : computers)
                    if (pending.count(c.name)) names += (names.empty() ? "" : ", ") + cp1252ToUtf8(c.workgroup);
                fail("browse lists not complete after " + std::to_string(options.wait.count()) + " s (workgroup " +
                     names + ")");
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        // A computer may be listed a moment before its name answers queries.
        const fs::path nmblookup = needProgram("nmblookup", "samba-common-bin");
        std::vector<std::string> unanswered;
        // The queries are sent from the first switched-on computer, in one nmblookup call for all
        // names still missing.
        std::string from;
        for (const auto& c : computers) {
            if (!c.switchedOn) continue;
            unanswered.push_back(cp1252ToUtf8(c.name));
            if (from.empty()) from = c.ns;
        }
        while (!unanswered.empty()) {
            std::vector<std::string> args = {nmblookup.string(), "-s", clientConfig(root).string()};
            args.insert(args.end(), unanswered.begin(), unanswered.end());
            // The exit status is not looked at: a name without an answer just stays in the list
            // for the next round, until the deadline shared with the browse lists.
            const std::string out = upperAscii(run(args, from, std::chrono::seconds(60)).out);
            unanswered.erase(std::remove_if(unanswered.begin(), unanswered.end(),
                                            [&](const std::string& n) {
                                                return out.find(" " + upperAscii(n) + "<00>") != std::string::npos;
                                            }),
                             unanswered.end());
            if (unanswered.empty()) break;
            if (Clock::now() > deadline)
                fail("the name of " + unanswered.front() + " does not answer after " +
                     std::to_string(options.wait.count()) + " s");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        say(options, "every name answers");
        return computers;
    } catch (...) {
        // Takes down whatever was built so far. An error in doing so is swallowed, so that the
        // caller hears why the start failed.
        try {
            lanDown(root);
        } catch (...) {  // the first error is the one to tell
        }
        throw;
    }
}

std::string lanStatus(const fs::path& worldRoot) {
    const fs::path root = canonicalRoot(worldRoot);
    const auto computers = readRecord(root);
    std::ostringstream out;
    for (const auto& c : computers) {
        out << cp1252ToUtf8(c.name) << "  " << c.address << "  " << cp1252ToUtf8(c.workgroup)
            << (c.master ? " (preferred master)" : "") << "  ";
        const auto id = namespaceId(c.ns);
        if (!id) {
            out << "namespace " << c.ns << " missing\n";
            continue;
        }
        std::string daemons;
        // Only recorded pids still running in the computer's namespace are shown. With none left
        // the computer reads "off", whether it was switched off or its daemons died.
        for (const auto& [daemon, pid] : readPids(root, c.number))
            if (inNamespace(pid, *id)) daemons += (daemons.empty() ? "" : " ") + daemon + " " + std::to_string(pid);
        out << (daemons.empty() ? "off" : daemons);
        for (const auto& f : readFaults(root, c.number)) out << "  [" << f << "]";
        out << "\n";
    }
    for (const auto& c : computers) {
        if (!c.master) continue;
        // A live query, so the report shows what a master answers at this moment and can take as
        // long as browse waits.
        const BrowseList list = browse(root, c.ns, c.workgroup, {});
        out << "workgroup " << cp1252ToUtf8(c.workgroup) << ", master " << cp1252ToUtf8(c.name) << ":";
        if (!list.error.empty()) {
            out << " no answer (" << list.error << ")\n";
            continue;
        }
        out << "\n";
        for (const auto& [name, remark] : list.servers)
            out << "  \\\\" << cp1252ToUtf8(name) << (remark.empty() ? "" : "  \"" + cp1252ToUtf8(remark) + "\"")
                << "\n";
        for (const auto& [wg, master] : list.workgroups)
            out << "  workgroup " << cp1252ToUtf8(wg) << " (master " << cp1252ToUtf8(master) << ")\n";
    }
    return out.str();
}

// On success it does not return: this process becomes the program. Any failure before or at that
// point throws.
void lanExec(const fs::path& worldRoot, const std::optional<std::string>& computer,
             const std::vector<std::string>& argv) {
    const fs::path root = canonicalRoot(worldRoot);
    if (argv.empty()) fail("exec needs a program to run");
    const auto computers = readRecord(root);
    const World w = World::load(root);
    // Without a name the world's running computer is used.
    const LanComputer& c = findIn(computers, computer ? *computer : w.desc().runningComputer);
    // Joining the namespace and mounting need root, so both come before the change of user below.
    enterNamespace(c.ns);
    // The program's Samba client keeps the names it resolved in
    // /run/samba/gencache.tdb, machine-wide and for minutes: another LAN
    // numbering the same names otherwise would send this one's program to
    // that one's addresses. Each LAN's programs get a /run/samba of its own.
    const fs::path clientRun = lanFolder(root) / "client-run";
    std::error_code ec;
    fs::create_directories(clientRun, ec);
    fs::create_directories(kRunSamba, ec);
    ::chmod(clientRun.c_str(), 01777);  // the program may run as the user who called sudo
    // The mounts are made private first, so that the bind mount is seen by this program and its
    // children only.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(clientRun.c_str(), kRunSamba, nullptr, MS_BIND, nullptr) != 0)
        fail(std::string("cannot give the program a /run/samba of its own: ") + std::strerror(errno));
    ::setenv("TVM_WORLD", root.c_str(), 1);
    // Back to the user who called sudo: what the program writes in the world is theirs.
    const char* uid = std::getenv("SUDO_UID");
    const char* gid = std::getenv("SUDO_GID");
    const char* user = std::getenv("SUDO_USER");
    // Happens only when sudo has set all three variables; otherwise the program keeps the current
    // user.
    if (::geteuid() == 0 && uid && gid && user) {
        const uid_t u = static_cast<uid_t>(std::strtoul(uid, nullptr, 10));
        const gid_t g = static_cast<gid_t>(std::strtoul(gid, nullptr, 10));
        // The order matters: once setuid has given up root, neither the group list nor the group
        // could be changed any more.
        if (::initgroups(user, g) != 0 || ::setgid(g) != 0 || ::setuid(u) != 0)
            fail(std::string("cannot become ") + user + ": " + std::strerror(errno));
        if (const passwd* pw = ::getpwuid(u)) ::setenv("HOME", pw->pw_dir, 1);
    }
    std::vector<std::string> a = argv;
    std::vector<char*> args;
    for (auto& s : a) args.push_back(s.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    // execvp returns only on failure.
    fail("cannot run " + argv[0] + ": " + std::strerror(errno));
}

// Changes one computer of a running LAN. The record stays as lanUp wrote it: cable, loss and delay
// faults are noted in the computer's faults file, while on and off show only in which daemons run.
void lanFault(const fs::path& worldRoot, const std::string& computer, LanFault fault, int value) {
    const fs::path root = canonicalRoot(worldRoot);
    const auto computers = readRecord(root);
    const LanComputer& c = findIn(computers, computer);
    const fs::path ip = needProgram("ip", "iproute2");
    const std::string hub = hubOf(root);
    const std::string peer = "h" + std::to_string(c.number);
    switch (fault) {
        case LanFault::Off:
            // Ends everything in the computer's namespace, including programs started there with
            // lanExec.
            if (!stopDaemons(root, c)) fail("the daemons of " + cp1252ToUtf8(c.name) + " did not end");
            return;
        case LanFault::On: {
            // A daemon still alive means the computer is on; a second pair would compete with it
            // for the same ports and files.
            const auto id = namespaceId(c.ns);
            if (!id) fail("the namespace " + c.ns + " is gone: tvmworld lan down, then up");
            for (const auto& [daemon, pid] : readPids(root, c.number))
                if (inNamespace(pid, *id)) fail(cp1252ToUtf8(c.name) + " is already on");
            startDaemons(root, c);
            return;
        }
        case LanFault::Cut:
        case LanFault::Mend:
            // The hub's end of the cable: the computer loses its carrier, the others get no answer.
            ipBatch(ip, hub, "link set " + peer + (fault == LanFault::Cut ? " down\n" : " up\n"),
                    (fault == LanFault::Cut ? "cut the cable of " : "mend the cable of ") + cp1252ToUtf8(c.name));
            setFault(root, c.number, "cut", fault == LanFault::Cut ? std::optional<std::string>("cut") : std::nullopt);
            return;
        case LanFault::Loss: {
            if (value < 0 || value > 100) fail("loss wants a percentage from 0 to 100");
            const fs::path nft = needProgram("nft", "nftables");
            // Naming the table creates it if it is absent, so the delete after it cannot fail.
            // Every call thus starts from no rules, and 0 percent leaves it that way.
            std::string rules = "table inet tvmloss\ndelete table inet tvmloss\n";
            // Loss of 25 drops a packet when the random number is 0 to 24. The rule stands in both
            // chains, so packets coming in and going out are each subject to it.
            if (value > 0) {
                // numgen gives 0 to 99: "< 100" is out of its range.
                const std::string drop = value == 100 ? std::string("drop\n")
                                                      : "numgen random mod 100 < " + std::to_string(value) + " drop\n";
                rules += "table inet tvmloss {\n chain in {\n  type filter hook input priority 0;\n  " + drop +
                         " }\n chain out {\n  type filter hook output priority 0;\n  " + drop + " }\n}\n";
            }
            const CmdResult r = run({nft.string(), "-f", "-"}, c.ns, std::chrono::seconds(30), rules);
            if (r.status != 0) fail("cannot set the packet loss of " + cp1252ToUtf8(c.name) + ": " + firstLine(r.err));
            setFault(root, c.number, "loss",
                     value > 0 ? std::optional<std::string>("loss " + std::to_string(value) + "%") : std::nullopt);
            return;
        }
        case LanFault::Slow: slowLink(root, c, value); return;
    }
}

// Needs no record, so it also clears up after a start that broke off. With nothing left it returns
// an empty list; otherwise it tells what it did, line by line.
std::vector<std::string> lanDown(const fs::path& worldRoot) {
    const fs::path root = canonicalRoot(worldRoot);
    std::vector<std::string> done;
    const auto namespaces = lanNamespaces(root);
    if (!namespaces.empty()) {
        const fs::path ip = needProgram("ip", "iproute2");
        // The computers' processes first, then what runs in the hub.
        std::vector<std::string> order = namespaces;
        // Moves the hub behind the computers. Each name begins with the full prefix, so it is long
        // enough for the cut of four characters.
        std::stable_partition(order.begin(), order.end(),
                              [](const std::string& ns) { return ns.substr(ns.size() - 4) != "-hub"; });
        std::string stuck;
        for (const auto& ns : order) {
            const auto id = namespaceId(ns);
            if (!id) continue;
            const auto pids = processesIn(*id);
            if (!pids.empty()) {
                if (!endProcesses(pids, *id)) stuck += (stuck.empty() ? "" : ", ") + ns;
                done.push_back("stopped " + std::to_string(pids.size()) + " processes in " + ns);
            }
        }
        // Stops before anything is deleted: the namespaces and the folder remain, and lanDown can
        // be called again.
        if (!stuck.empty()) fail("processes did not end in " + stuck);
        std::string lines;
        for (const auto& ns : order) lines += "netns del " + ns + "\n";
        ipBatch(ip, {}, lines, "remove the network namespaces");
        done.push_back("removed " + std::to_string(order.size()) + " network namespaces");
    }
    // The folder goes last, after the processes that write in it have ended. It is removed even
    // when there were no namespaces, which clears a record left alone.
    std::error_code ec;
    if (fs::exists(lanFolder(root), ec)) {
        fs::remove_all(lanFolder(root), ec);
        if (ec) fail("cannot remove " + lanFolder(root).string() + ": " + ec.message());
    }
    return done;
}

}  // namespace tvm::worldtools
