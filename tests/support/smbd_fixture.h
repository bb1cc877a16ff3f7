// A real Samba server for tests: smbd started in the foreground on
// 127.0.0.1 and a free port, guest access, serving the given folders, with
// its configuration, state and log in a temporary folder of its own.
// Stopped (and waited for, children included) when destroyed.
//
//   if (!SmbdServer::available()) GTEST_SKIP() << SmbdServer::missingReason();
//   SmbdServer smbd({{"C", world.driveFolder("POSTE2", 'C')}});
//   ASSERT_TRUE(smbd.running()) << smbd.error();
//   ... "smb = 127.0.0.1:" + std::to_string(smbd.port())
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tvm::test {

class SmbdServer {
public:
    // Whether smbd is installed (bash scripts/deps.sh installs it).
    static bool available();
    static std::string missingReason();

    // Share name -> host folder. Waits (up to about 20 s) until the server
    // accepts connections; running() tells whether it does.
    explicit SmbdServer(std::vector<std::pair<std::string, std::filesystem::path>> shares);
    ~SmbdServer();
    SmbdServer(const SmbdServer&) = delete;
    SmbdServer& operator=(const SmbdServer&) = delete;

    bool running() const { return pid_ > 0; }
    uint16_t port() const { return port_; }
    // Why the server did not start, with the end of its log.
    const std::string& error() const { return error_; }
    // Stops the server and every process it started. `abrupt`: SIGKILL at
    // once, as a machine switched off would; otherwise SIGTERM, then SIGKILL
    // after a few seconds. Idempotent.
    void stop(bool abrupt = false);

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string error_;

    bool startOn(uint16_t port, const std::vector<std::pair<std::string, std::filesystem::path>>& shares);
};

}  // namespace tvm::test
