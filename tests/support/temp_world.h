// A fresh world in a temporary folder for one test: the session and a
// scripted message service are installed for the test's lifetime, and the
// folder is removed afterwards.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/messages.h"
#include "platform/session.h"
#include "worldtools/worldgen.h"

namespace tvm::test {

// A fresh temporary folder, removed with all it holds when the object goes
// (its owner's permissions given back first, for a test that took them).
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tvmtest") {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
        folder_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
        std::filesystem::remove_all(folder_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// While one lives, TMPDIR names a fresh folder of its own (removed
// afterwards), so that what a test puts beside its world cannot meet the
// files of another test running at the same time.
class PrivateTemp {
public:
    PrivateTemp() {
        const char* old = std::getenv("TMPDIR");
        if (old) previous_ = old;
        hadPrevious_ = old != nullptr;
        ::setenv("TMPDIR", folder_.folder().c_str(), 1);
    }
    ~PrivateTemp() {
        if (hadPrevious_)
            ::setenv("TMPDIR", previous_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;
    const std::filesystem::path& folder() const { return folder_.folder(); }

private:
    TempFolder folder_;
    std::string previous_;
    bool hadPrevious_ = false;
};

class TempWorld {
public:
    explicit TempWorld(const platform::WorldSpec& plan = {});
    ~TempWorld();
    TempWorld(const TempWorld&) = delete;
    TempWorld& operator=(const TempWorld&) = delete;

    platform::World& world();
    platform::Session& session() { return *session_; }
    const std::filesystem::path& root() const { return root_; }
    // Host path of a Windows path on the running computer ("C:\x" -> .../drives/C/x),
    // matching existing components without case.
    std::filesystem::path host(const std::string& windowsPath) const;
    platform::ScriptedMessages& messages() { return **messages_; }

private:
    std::filesystem::path root_;
    std::shared_ptr<platform::Session> session_;
    std::unique_ptr<platform::ScopedSession> scopedSession_;
    std::unique_ptr<platform::ScopedScriptedMessages> messages_;
};

}  // namespace tvm::test
