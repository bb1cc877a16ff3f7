// The session: the world and the computer the program runs on, its current
// folder, and the hooks through which the platform reaches the user interface.
// Everything above the platform reaches "this computer" through session().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/world/world.h"

namespace tvm::platform {

class Session {
public:
    // running computer = world.desc().runningComputer; current folder = world's medium folder.
    explicit Session(World world);

    World& world() { return world_; }
    const World& world() const { return world_; }
    std::string computerName() const;  // as named in world.ini

    // The process's current folder as a Windows path ("A:\", "C:\SETUP").
    // Its drive letter is a capital however it was given, as Windows
    // reports it.
    const std::string& currentDirectory() const { return cwd_; }
    void setCurrentDirectory(std::string windowsPath);

    // Start folder of a program started from host folder hostCwd: the Windows
    // path of that folder when it lies on a drive of the running computer,
    // otherwise the world's medium folder.
    void setStartFolderFromHost(const fs::path& hostCwd);

    // Called by ExitWindowsEx(EWX_LOGOFF): asks the program's windows whether
    // the session may end (their close queries). Returns true when it may.
    using LogoffQuery = std::function<bool()>;
    void setLogoffQuery(LogoffQuery q) { logoffQuery_ = std::move(q); }
    const LogoffQuery& logoffQuery() const { return logoffQuery_; }
    // Called once the log-off went through (the program then ends).
    using LogoffDone = std::function<void()>;
    void setLogoffDone(LogoffDone d) { logoffDone_ = std::move(d); }
    const LogoffDone& logoffDone() const { return logoffDone_; }

    // Folder holding the platform's helper programs (tvmcommand); defaults
    // to the folder of the running executable, or to ../libexec/installtvm
    // beside it when the helpers are installed there.
    void setHelperFolder(fs::path dir) { helperFolder_ = std::move(dir); }
    fs::path helperFolder() const;

private:
    World world_;
    std::string cwd_;
    LogoffQuery logoffQuery_;
    LogoffDone logoffDone_;
    fs::path helperFolder_;
};

// The helper folder of an executable in exeFolder: exeFolder itself, or
// exeFolder/../libexec/installtvm when tvmcommand is there and not beside it.
fs::path helperFolderFor(const fs::path& exeFolder);

// The process-wide session. session() throws WorldError when none is installed.
Session& session();
bool hasSession();
void installSession(std::shared_ptr<Session> s);
std::shared_ptr<Session> currentSession();

// Installs a session for the lifetime of the object (tests), restoring the previous one.
class ScopedSession {
public:
    explicit ScopedSession(std::shared_ptr<Session> s);
    ~ScopedSession();
    ScopedSession(const ScopedSession&) = delete;
    ScopedSession& operator=(const ScopedSession&) = delete;

private:
    std::shared_ptr<Session> previous_;
};

}  // namespace tvm::platform
