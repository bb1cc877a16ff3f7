/*
 * Turns host folders into the session's Windows folder and keeps the process-wide session pointer
 * behind a mutex. A start folder is canonicalised, compared with the running computer's drive
 * folders in turn and rewritten under the first that contains it. The mutex guards only the
 * pointer, not the Session it points to, so callers sharing a Session between threads get no
 * locking from here.
 */
#include "platform/session.h"

#include <mutex>

#include "platform/errors.h"
#include "platform/text.h"

namespace tvm::platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<Session> g_session;

// hostCwd below root? Gives the components in between.
std::optional<std::vector<std::string>> relativeComponents(const fs::path& root, const fs::path& p) {
    auto r = root.begin();
    auto q = p.begin();
    for (; r != root.end(); ++r, ++q) {
        if (r->empty()) continue;  // trailing separator of root
        // Whole components are compared, so root /w/c does not match /w/cd; for /w/c/SETUP/X the
        // parts are SETUP and X.
        if (q == p.end() || *r != *q) return std::nullopt;
    }
    std::vector<std::string> parts;
    for (; q != p.end(); ++q)
        if (!q->empty() && *q != ".") parts.push_back(q->string());
    return parts;
}

// Windows keeps the current folder with a capital drive letter.
std::string withCapitalDrive(std::string windowsPath) {
    if (windowsPath.size() >= 2 && windowsPath[1] == ':' && windowsPath[0] >= 'a' && windowsPath[0] <= 'z')
        windowsPath[0] = static_cast<char>(windowsPath[0] - 'a' + 'A');
    return windowsPath;
}

}  // namespace

// world_ is declared before cwd_, so it is already filled when cwd_ reads the medium folder from
// it.
Session::Session(World world) : world_(std::move(world)), cwd_(withCapitalDrive(world_.desc().mediumFolder)) {}

void Session::setCurrentDirectory(std::string windowsPath) { cwd_ = withCapitalDrive(std::move(windowsPath)); }

std::string Session::computerName() const { return world_.desc().runningComputer; }

void Session::setStartFolderFromHost(const fs::path& hostCwd) {
    std::error_code ec;
    fs::path cwd = fs::weakly_canonical(hostCwd, ec);
    // Without a canonical form, fall back to tidying the path by text alone.
    if (ec) cwd = hostCwd.lexically_normal();
    for (char d : world_.drives(computerName())) {
        fs::path driveRoot = fs::weakly_canonical(world_.driveFolder(computerName(), d), ec);
        if (ec) continue;
        auto parts = relativeComponents(driveRoot, cwd);
        if (!parts) continue;
        std::string win = std::string(1, d) + ":\\";
        for (size_t i = 0; i < parts->size(); ++i) {
            // The drive prefix already ends in a backslash: SETUP and X give C:\SETUP\X, and no
            // parts leave C:\.
            if (i) win += '\\';
            win += utf8ToCp1252((*parts)[i]);
        }
        cwd_ = win;
        return;
    }
    cwd_ = withCapitalDrive(world_.desc().mediumFolder);
}

fs::path Session::helperFolder() const {
    if (!helperFolder_.empty()) return helperFolder_;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    return helperFolderFor(exe.parent_path());
}

fs::path helperFolderFor(const fs::path& exeFolder) {
    // Installed, the helpers are private programs in libexec beside the bin
    // folder (cmake/Install.cmake); in a build folder they sit beside the executable.
    std::error_code ec;
    const fs::path installed = exeFolder.parent_path() / "libexec" / "installtvm";
    // A tvmcommand beside the executable wins over an installed one; with neither, the
    // executable's folder is returned.
    if (!fs::exists(exeFolder / "tvmcommand", ec) && fs::exists(installed / "tvmcommand", ec)) return installed;
    return exeFolder;
}

Session& session() {
    std::lock_guard lock(g_mutex);
    if (!g_session) throw WorldError("no world session is open");
    return *g_session;
}

bool hasSession() {
    std::lock_guard lock(g_mutex);
    return g_session != nullptr;
}

void installSession(std::shared_ptr<Session> s) {
    std::lock_guard lock(g_mutex);
    g_session = std::move(s);
}

// The returned copy shares ownership, so that session stays alive even after another is installed.
std::shared_ptr<Session> currentSession() {
    std::lock_guard lock(g_mutex);
    return g_session;
}

ScopedSession::ScopedSession(std::shared_ptr<Session> s) : previous_(currentSession()) { installSession(std::move(s)); }

// Nested scopes must end in reverse order, since each puts back the session it found.
ScopedSession::~ScopedSession() { installSession(std::move(previous_)); }

}  // namespace tvm::platform
