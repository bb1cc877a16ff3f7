// The world: a folder that holds simulated Windows computers and their network.
//
//   WORLD/world.ini                      running computer, medium folder
//   WORLD/network.ini                    workgroups, computers, shares, power
//   WORLD/computers/<NAME>/registry.reg  HKLM as a REGEDIT4 text file
//   WORLD/computers/<NAME>/journal.log   every change the platform made there
//   WORLD/computers/<NAME>/drives/<L>/   drive L: of that computer
//
// docs/world.md describes both .ini files byte for byte, and the walls: every
// host path the platform opens is resolved beneath the root (host_io.h),
// world files are regular files within the caps below, and names that could
// climb out ("." and "..") are not names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tvm::platform {

namespace fs = std::filesystem;

// Caps of the world files: beyond them a file is refused (one-line error).
inline constexpr size_t kMaxWorldIniBytes = 1 << 20;   // world.ini, network.ini
inline constexpr size_t kMaxRegistryBytes = 16 << 20;  // registry.reg
inline constexpr size_t kMaxRemarkLength = 48;         // a remark, as Windows 9x limits it
inline constexpr size_t kMaxComputerNameLength = 15;   // NetBIOS

struct ShareDesc {
    std::string name;  // share name as the network shows it, e.g. "C"
    char drive = 'C';  // the drive letter it exposes (upper case)
};

struct ComputerDesc {
    std::string name;        // NetBIOS name, CP1252, as given (usually upper case)
    std::string workgroup;   // workgroup it belongs to
    bool switchedOn = true;  // a switched-off computer is invisible and its shares unreachable
    std::string remark;      // "net view" remark column
    std::vector<ShareDesc> shares;
    // How its shares are reached: empty host = the computer's drive folders
    // in this world (the default); otherwise an SMB server at smbHost:smbPort
    // ("smb = HOST:PORT" in network.ini, port 445 when not given).
    std::string smbHost;
    uint16_t smbPort = 0;
    // Under "discover = browse", a computer without "smb =" is reached by its
    // NetBIOS name (smbHost = its name, port 445); not written back.
    bool smbByName = false;
    bool viaSmb() const { return !smbHost.empty(); }
};

struct NetworkDesc {
    bool available = true;  // false: no network at all ("net view" reports an error)
    // "discover = browse": the workgroups, computers and shares are found by
    // NetBIOS browsing (net_browse.h), not read from this file, which then
    // only describes the computers' folders (a LAN made by tvmworld lan).
    bool browse = false;
    std::vector<std::string> workgroups;  // in enumeration order; computers' workgroups are added if missing
    std::vector<ComputerDesc> computers;  // in enumeration order
};

struct WorldDesc {
    std::string runningComputer;  // the computer the installer runs on
    std::string mediumFolder;     // Windows path used as start folder when the host cwd is not on a drive
    NetworkDesc network;
};

class World {
public:
    World(fs::path root, WorldDesc desc);

    // Reads world.ini and network.ini below root. Throws WorldError.
    static World load(const fs::path& root);
    // Writes world.ini and network.ini (atomically each).
    void save() const;

    const fs::path& root() const { return root_; }
    const WorldDesc& desc() const { return desc_; }
    WorldDesc& desc() { return desc_; }

    // Existing folder matched without case, else root/computers/<computer>.
    // Throws WorldError for a name that is not a valid computer name.
    fs::path computerFolder(const std::string& computer) const;
    fs::path driveFolder(const std::string& computer, char drive) const;  // computers/<NAME>/drives/<L>
    fs::path registryFile(const std::string& computer) const;
    fs::path journalFile(const std::string& computer) const;
    bool computerExists(const std::string& computer) const;             // a valid name whose folder exists
    std::vector<char> drives(const std::string& computer) const;        // drive letters present, sorted
    static std::vector<char> drivesIn(const fs::path& computerFolder);  // the same, by the computer's folder
    // The folder computerFolder() gives, when computerExists(): one look at it.
    std::optional<fs::path> existingComputerFolder(const std::string& computer) const;
    // The folder driveFolder() gives, when it is a folder: one look at it in the usual case.
    std::optional<fs::path> existingDriveFolder(const std::string& computer, char drive) const;

    // The network entry of a computer (name compared without regard to ASCII case).
    const ComputerDesc* findComputer(const std::string& name) const;

    // Host folder reached by \\COMPUTER\SHARE, or nothing when the network is
    // down, the computer is unknown or switched off, or does not share that
    // name. The running computer reaches its own shares the same way.
    std::optional<fs::path> shareRoot(const std::string& computer, const std::string& share) const;

private:
    fs::path root_;
    WorldDesc desc_;
};

// One listing of a world's computers/ folder, for going over many
// computers: find() gives the folder computerFolder() would, without
// reading computers/ again for each name.
class ComputerFolders {
public:
    explicit ComputerFolders(const World& world);
    // The existing folder of a computer (exact name first, then the first
    // without regard to ASCII case in listing order); nullopt when none.
    std::optional<fs::path> find(const std::string& computer) const;

private:
    fs::path computers_;
    std::set<std::string> exact_;                 // UTF-8 names as listed
    std::map<std::string, std::string> byUpper_;  // upper-case name -> first listed
};

// Where the world lives: $TVM_WORLD when set, otherwise a per-user default,
// $XDG_DATA_HOME/installtvm/world, or ~/.local/share/installtvm/world when
// XDG_DATA_HOME is unset, empty or relative (HOME only serves to find it).
// These are the only settings the program reads from its environment, and
// only the platform reads them.
fs::path defaultWorldLocation();

// A computer, workgroup or share name as the world files accept it (CP1252):
// 1 to maxLength bytes, not only dots ("." and ".." are not names), no blank
// (space, no-break space) or control character (C0, DEL, and the bytes
// CP1252 leaves undefined), none of \ / : * ? " < > | [ ] = ; , +
bool isValidNetName(const std::string& name, size_t maxLength);
inline bool isValidComputerName(const std::string& name) { return isValidNetName(name, kMaxComputerNameLength); }
// A medium folder: a Windows path "X:\" or "X:\folder...".
bool isValidMediumFolder(const std::string& windowsPath);

}  // namespace tvm::platform
