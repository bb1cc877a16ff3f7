// Network neighbourhood enumeration with the WNetOpenEnum / WNetEnumResource /
// WNetCloseEnum contract, over the world's network description.
// Containers: the network ("Réseau Microsoft Windows"), its workgroups, their
// switched-on computers; a computer's shares are leaves "\\NAME\SHARE".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tvm::win {

inline constexpr uint32_t RESOURCE_CONNECTED = 1;
inline constexpr uint32_t RESOURCE_GLOBALNET = 2;
inline constexpr uint32_t RESOURCETYPE_ANY = 0;
inline constexpr uint32_t RESOURCETYPE_DISK = 1;
inline constexpr uint32_t RESOURCEUSAGE_CONNECTABLE = 1;
inline constexpr uint32_t RESOURCEUSAGE_CONTAINER = 2;
inline constexpr uint32_t RESOURCEDISPLAYTYPE_GENERIC = 0;
inline constexpr uint32_t RESOURCEDISPLAYTYPE_DOMAIN = 1;
inline constexpr uint32_t RESOURCEDISPLAYTYPE_SERVER = 2;
inline constexpr uint32_t RESOURCEDISPLAYTYPE_SHARE = 3;
inline constexpr uint32_t RESOURCEDISPLAYTYPE_NETWORK = 6;
inline constexpr uint32_t ERROR_NO_NETWORK = 1222;
inline constexpr uint32_t ERROR_EXTENDED_ERROR = 1208;
inline constexpr uint32_t ERROR_NOT_CONTAINER = 1207;

// Same layout as Windows' NETRESOURCEA: the strings live in the caller's
// buffer after the records.
struct NETRESOURCEA {
    uint32_t dwScope;
    uint32_t dwType;
    uint32_t dwDisplayType;
    uint32_t dwUsage;
    char* lpLocalName;
    char* lpRemoteName;
    char* lpComment;
    char* lpProvider;
};

using HANDLE = void*;

// container null: the top of the network. A container is recognised by its
// remote name (the provider's name, a workgroup, "\\COMPUTER"). Returns 0 or
// an error code (also set as last error): ERROR_NO_NETWORK when the network
// is unavailable, ERROR_BAD_NETPATH for a container that cannot be opened
// (unknown, or a switched-off computer), ERROR_NOT_CONTAINER for a share.
// Scope RESOURCE_CONNECTED gives an empty enumeration (no drive is ever
// connected); usage and type filter the entries, containers always pass a
// RESOURCETYPE_DISK filter.
uint32_t WNetOpenEnumA(uint32_t scope, uint32_t type, uint32_t usage, const NETRESOURCEA* container, HANDLE* handle);
// count in: how many entries wanted (0xFFFFFFFF = as many as fit); out: placed.
// 0, ERROR_MORE_DATA (bufferSize set to what one more entry needs),
// ERROR_NO_MORE_ITEMS, or ERROR_INVALID_HANDLE.
uint32_t WNetEnumResourceA(HANDLE handle, uint32_t* count, void* buffer, uint32_t* bufferSize);
uint32_t WNetCloseEnum(HANDLE handle);

// What network.ini cannot describe, for the tests of the programs that walk
// the neighbourhood: containers that refuse to open, and entries added below
// a container (a computer listed in a second workgroup, a share that is
// itself a container, an entry too large for a first buffer). Remote names
// compare exactly. Process-wide; ScopedNeighbourhoodOverlay puts it back.
struct ExtraResource {
    std::string remote;
    bool container = false;
    std::string comment;
};
struct NeighbourhoodOverlay {
    std::map<std::string, uint32_t> refused;                  // remote name -> WNetOpenEnumA's error
    std::map<std::string, std::vector<ExtraResource>> extra;  // remote name -> entries after its own
};
class ScopedNeighbourhoodOverlay {
public:
    explicit ScopedNeighbourhoodOverlay(NeighbourhoodOverlay overlay);
    ~ScopedNeighbourhoodOverlay();
    ScopedNeighbourhoodOverlay(const ScopedNeighbourhoodOverlay&) = delete;
    ScopedNeighbourhoodOverlay& operator=(const ScopedNeighbourhoodOverlay&) = delete;

private:
    NeighbourhoodOverlay previous_;
};

}  // namespace tvm::win
