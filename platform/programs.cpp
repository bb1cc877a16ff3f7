#include "platform/programs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/command/net_view.h"
#include "platform/journal.h"
#include "platform/session.h"
#include "platform/text.h"

extern char** environ;

namespace tvm::platform {

namespace {

// Starts tvmcommand without a shell and without waiting; a detached thread
// reaps exactly this child so that it never lingers as a zombie and no
// SIGCHLD handler of the program is disturbed.
bool spawnNetView(const NetViewCommand& cmd) {
    Session& s = session();
    fs::path helper = s.helperFolder() / "tvmcommand";
    if (::access(helper.c_str(), X_OK) != 0) return false;
    std::vector<std::string> args = {
        helper.string(),  "--world", s.world().root().string(), "--computer",
        s.computerName(), "--cwd",   s.currentDirectory(),      cmd.append ? "--net-view-append" : "--net-view-create",
        cmd.target};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool hasExtension(const std::string& program) {
    size_t slash = program.find_last_of("\\:");
    size_t dot = program.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// The program file named at the start of a command line, found the way
// Windows does it: a quoted name as is; otherwise the shortest blank-ended
// prefix that names an existing file ("C:\Program Files\x.exe" unquoted
// works), ".exe" added when the name has no extension.
std::optional<std::pair<std::string, std::string>> findProgram(const std::string& commandLine) {
    std::string line = trimControl(commandLine);
    auto exists = [](const std::string& name) -> std::optional<std::string> {
        if (name.empty()) return std::nullopt;
        if (win::FileExists(name)) return name;
        if (!hasExtension(name) && win::FileExists(name + ".exe")) return name + ".exe";
        return std::nullopt;
    };
    if (!line.empty() && line[0] == '"') {
        size_t close = line.find('"', 1);
        std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        std::string rest = close == std::string::npos ? "" : trimControl(line.substr(close + 1));
        if (auto found = exists(name)) return std::make_pair(*found, rest);
        return std::nullopt;
    }
    size_t pos = 0;
    while (true) {
        size_t blank = line.find(' ', pos);
        std::string name = line.substr(0, blank);
        if (auto found = exists(name))
            return std::make_pair(*found, blank == std::string::npos ? "" : trimControl(line.substr(blank + 1)));
        if (blank == std::string::npos) return std::nullopt;
        pos = blank + 1;
    }
}

}  // namespace

}  // namespace tvm::platform

namespace tvm::win {

unsigned WinExec(const std::string& commandLine, int /*showCommand*/) {
    using namespace tvm::platform;
    Session& s = session();
    if (auto netView = parseNetView(commandLine)) {
        // The command interpreter stand-in is a program of ours: without it,
        // or when it cannot start, nothing ran and nothing is journalled.
        if (!spawnNetView(*netView)) return 2;
        journal(s.computerName(), "EXEC", commandLine);
        return 33;
    }
    auto program = findProgram(commandLine);
    if (!program) return 2;
    std::string detail = FullPathName(program->first);
    if (!program->second.empty()) detail += " " + program->second;
    journal(s.computerName(), "EXEC", detail);
    return 33;
}

unsigned ShellExecuteOpen(const std::string& target) {
    using namespace tvm::platform;
    Session& s = session();
    std::string t = trimControl(target);
    std::string lower = lowerAscii(t);
    bool address = t.find("://") != std::string::npos || lower.rfind("mailto:", 0) == 0 || lower.rfind("www.", 0) == 0;
    if (!address) {
        if (t.empty() || (!FileExists(t) && !DirectoryExists(t))) return 2;  // SE_ERR_FNF
        t = FullPathName(t);
    }
    journal(s.computerName(), "OPEN", t);
    return 42;
}

bool ExitWindowsEx(unsigned flags, uint32_t /*reserved*/) {
    using namespace tvm::platform;
    if (flags != EWX_LOGOFF) {
        // Shutting down or restarting the simulated computer is not offered.
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Session& s = session();
    // Copies: a window's close query may replace the hooks while it runs.
    auto query = s.logoffQuery();
    auto done = s.logoffDone();
    if (query && !query()) return false;
    journal(s.computerName(), "LOGOFF", "");
    if (done) done();
    return true;
}

}  // namespace tvm::win
