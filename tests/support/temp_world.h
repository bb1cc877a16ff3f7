// A fresh world in a temporary folder for one test: the session and a
// scripted message service are installed for the test's lifetime, and the
// folder is removed afterwards.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/session.h"
#include "platform/worldgen.h"

namespace tvm::test {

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
