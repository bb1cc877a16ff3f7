// The network as NetBIOS browsing finds it, for a world whose network.ini
// says "discover = browse": the workgroups, the computers a workgroup's
// master lists with their remarks, and a computer's disk shares, asked over
// SMB1 (browsing is SMB1's) through libsmbclient, loaded at run time. The
// context is the platform's own, apart from the one that reaches files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tvm::platform {

struct BrowsedEntry {
    std::string name;     // CP1252
    std::string comment;  // a workgroup's master, a computer's remark, a share's remark
};

struct Browsed {
    std::vector<BrowsedEntry> entries;
    int error = 0;  // errno of the failure, 0 when it answered
};

Browsed browseWorkgroups();                             // smb://
Browsed browseComputers(const std::string& workgroup);  // smb://WG
Browsed browseShares(const std::string& computer);      // smb://NAME, disk shares only

// The IPv4 address of the file server that answers to a NetBIOS name, asked
// by a broadcast name query on each interface's subnet (sent again halfway
// through the wait); nothing when none answers within `waitMs`, or for a
// name with letters beyond ASCII.
std::optional<std::string> resolveNetbiosName(const std::string& cp1252Name, int waitMs);

}  // namespace tvm::platform
