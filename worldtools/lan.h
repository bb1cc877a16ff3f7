// A world's network made real: each computer of network.ini a host of its
// own in a network namespace, with its own address, nmbd and smbd, all on
// one bridge. "tvmworld lan" is a thin command over this.
//
//   namespaces   tvl<ID>-hub (the bridge br0 alone) and tvl<ID>-<N> per
//                computer (eth0 at 10.77.x.y/16, its peer hN on br0), where
//                ID is derived from the world's path and N numbers the
//                computers that have a folder, in network.ini order
//   WORLD/lan/lan.rec        the LAN's record: id, and one line per computer
//   WORLD/lan/<N>/smb.conf   the computer's Samba settings (nmbd and smbd)
//   WORLD/lan/<N>/pids       pids of its running daemons
//   WORLD/lan/<N>/faults     the faults set on it (cut, loss PCT, slow MS)
//   WORLD/lan/<N>/...        Samba's state and logs; run/ is its /run/samba
//
// Nothing is routed out of the namespaces: the subnet is their only route
// and the hub has no uplink. Everything needs root (or CAP_NET_ADMIN and
// CAP_SYS_ADMIN); a missing program or privilege is one LanError line.
#pragma once

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvm::worldtools {

namespace fs = std::filesystem;

// One line, English, UTF-8.
struct LanError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Eight hex digits naming the LAN of the world at `canonicalRoot`: the
// namespaces of two worlds never share a name.
std::string lanId(const fs::path& canonicalRoot);

// 10.77.x.y for the computer numbered n (1 to 65000): 10.77.0.1 first.
std::string lanAddress(int n);

// Why this machine cannot run a LAN (not root, no ip, no nmbd or smbd, no
// network namespaces), or nothing when it can.
std::optional<std::string> lanUnavailable();

struct LanComputer {
    std::string name;  // CP1252
    std::string workgroup;
    std::string remark;
    int number = 0;           // N of its namespace
    std::string address;      // 10.77.x.y
    std::string ns;           // its namespace
    bool switchedOn = false;  // as network.ini says; "fault off/on" change the daemons, not the file
    bool master = false;      // the preferred master of its workgroup
};

struct LanUpOptions {
    std::chrono::seconds wait{180};  // for every workgroup's browse list to be complete
    bool waitForLists = true;
    std::ostream* progress = nullptr;  // a line per step, when given
};

// Builds the LAN of the world at `worldRoot` and starts the daemons of its
// switched-on computers; with waitForLists, returns once each workgroup's
// master lists all of its switched-on computers and every workgroup. A LAN
// already up for the world, or one left by a crash, is refused (down first).
// On failure everything started is taken down again.
std::vector<LanComputer> lanUp(const fs::path& worldRoot, const LanUpOptions& options = {});

// The computers of the running LAN, from its record. Throws LanError when
// no LAN runs for the world.
std::vector<LanComputer> lanComputers(const fs::path& worldRoot);

// What browsing over SMB1 from inside `fromNs` finds: the workgroups
// (smb://), the computers the master of `workgroup` lists (smb://WG, when
// given) and the disk shares of the computer at `address` (when given).
struct BrowseList {
    std::vector<std::pair<std::string, std::string>> workgroups;  // name, master (CP1252)
    std::vector<std::pair<std::string, std::string>> servers;     // name, remark
    std::vector<std::pair<std::string, std::string>> shares;      // name, remark
    std::string error;                                            // what failed, empty when all answered
};
BrowseList browse(const fs::path& worldRoot, const std::string& fromNs, const std::string& workgroup,
                  const std::string& address, std::chrono::seconds timeout = std::chrono::seconds(10));

// The status text: each computer's address, daemons and faults, then what
// each workgroup's master lists.
std::string lanStatus(const fs::path& worldRoot);

// Runs argv inside the namespace of `computer` (default: the running
// computer), with TVM_WORLD set to the world, as the user sudo was called
// by when there is one. Does not return; throws LanError before the exec.
[[noreturn]] void lanExec(const fs::path& worldRoot, const std::optional<std::string>& computer,
                          const std::vector<std::string>& argv);

enum class LanFault { Off, On, Cut, Mend, Slow, Loss };
// Sets a fault on a computer: off/on stop and start its daemons; cut/mend
// take its cable out of the hub and back; loss drops PCT % of its packets
// both ways (0 ends it); slow delays its link by MS both ways (0 ends it).
void lanFault(const fs::path& worldRoot, const std::string& computer, LanFault fault, int value = 0);

// Stops every process in the world's namespaces (by pid, found by their
// namespace), removes the namespaces (and their links with them) and
// WORLD/lan. Safe with no LAN, twice, and after a crash. Returns a line per
// thing it ended.
std::vector<std::string> lanDown(const fs::path& worldRoot);

// The world's namespaces that exist now (after a down: none).
std::vector<std::string> lanNamespaces(const fs::path& worldRoot);

}  // namespace tvm::worldtools
