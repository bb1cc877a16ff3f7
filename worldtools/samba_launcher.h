// Real SMB servers for a world: one Samba smbd per switched-on computer that
// has shares, on 127.0.0.1 and a port of its own, each share exporting that
// computer's drive folder. "tvmworld serve" is a thin command over this.
//
//   WORLD/smb/<NAME>/smb.conf   the server's configuration
//   WORLD/smb/<NAME>/server     record of a running server: pid and port
//   WORLD/smb/<NAME>/...        Samba's own state (tdb files, logs, sockets)
//
// While the servers run, network.ini says "smb = 127.0.0.1:PORT" for each
// served computer; stopping them takes those lines out again. A server is
// stopped with everything it started: every process whose command line
// carries its --configfile (smbd's forks, and the RPC helpers smbd starts in
// a session of their own), not only its process group.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tvm::platform {

namespace fs = std::filesystem;

inline constexpr uint16_t kDefaultSmbBasePort = 10440;

struct SmbServeOptions {
    uint16_t basePort = kDefaultSmbBasePort;  // first port tried; the next free ones follow
    fs::path smbd;                            // the server program; empty: smbd of the system
    // A server ends when the process that started it dies (foreground use
    // and tests); a detached serve leaves this off.
    bool endWithParent = true;
    int startSeconds = 30;  // how long a server may take to accept connections
};

struct SmbServer {
    std::string computer;  // CP1252
    uint16_t port = 0;
    pid_t pid = 0;
    fs::path configFile;
};

class SmbServers {
public:
    // Starts a server for every switched-on computer of the world at
    // `worldRoot` that has shares and a folder, and writes their addresses
    // into network.ini. A computer that network.ini already sends elsewhere
    // ("smb =" set by hand) is left alone. A server is up when its own
    // process holds every listener of its port; one whose port another
    // program listens on is started again on the next free port. Throws
    // WorldError, having stopped whatever it had started, when a name or
    // path cannot go into a Samba configuration, a served folder leads out
    // of the world, a server is already running for this world, a server
    // does not start (the message ends with its log) or finds no port of its
    // own, or network.ini cannot be written.
    static SmbServers start(const fs::path& worldRoot, const SmbServeOptions& options = {});

    SmbServers(SmbServers&& other) noexcept;
    SmbServers& operator=(SmbServers&&) = delete;
    SmbServers(const SmbServers&) = delete;
    SmbServers& operator=(const SmbServers&) = delete;
    ~SmbServers();  // stop()

    const fs::path& worldRoot() const { return root_; }
    const std::vector<SmbServer>& servers() const { return servers_; }
    // Why computers of the network got no server (CP1252 lines, "POSTE3: switched off").
    const std::vector<std::string>& notServed() const { return notServed_; }

    // Stops every server, waits until none of their processes is left, and
    // takes their lines out of network.ini. Throws WorldError when
    // network.ini cannot be written (the servers are stopped all the same).
    void stop();
    // Leaves the servers running past this object (a detached serve);
    // stopRecordedSmbServers stops them later.
    void release();
    // Reaps the servers that ended on their own; their computers (CP1252).
    std::vector<std::string> reapEnded();

private:
    SmbServers(fs::path root, std::vector<SmbServer> servers, std::vector<std::string> notServed);
    fs::path root_;
    std::vector<SmbServer> servers_;
    std::vector<std::string> notServed_;
    bool released_ = false;
};

// Stops the servers recorded under WORLD/smb (a detached serve, or a serve
// that was killed before it could stop them) and takes their lines out of
// network.ini. Returns the computers whose servers were stopped (CP1252).
std::vector<std::string> stopRecordedSmbServers(const fs::path& worldRoot);

// The computers (CP1252) whose recorded servers (their smbd) still run.
std::vector<std::string> runningSmbServers(const fs::path& worldRoot);

// The smb.conf of a computer's server. Every text must be one smb.conf
// value as it stands, in UTF-8: a control character (a line break would
// start a new setting), '%' (Samba's substitutions), '\', '"' or bytes that
// are not UTF-8 are refused with WorldError naming the computer, and so is
// a share named as a section of Samba's own (global, globals, homes,
// printers, IPC$, in any case).
struct SmbConfigInput {
    std::string computer;   // CP1252
    std::string workgroup;  // CP1252
    uint16_t port = 0;
    fs::path stateFolder;
    std::vector<std::pair<std::string, fs::path>> shares;  // CP1252 share name, exported folder
    std::string account;                                   // user the server runs file access as
    unsigned fileMode = 0644;                              // modes of what clients create
    unsigned folderMode = 0755;
};
std::string smbConfigText(const SmbConfigInput& in);

}  // namespace tvm::platform
