/*
 * Answers the Windows network enumeration calls from the world's description, or by browsing the
 * network when the description says so. Opening gathers the entries below one container, applies
 * the overlay's refusal or additions, filters the list and keeps it in a heap object whose address
 * is the handle. Enumerating copies the next entries into the caller's buffer, and closing frees
 * the object. The open handles and the overlay share one mutex, which is not held while the
 * entries are gathered.
 */
#include "platform/wnet.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/files.h"
#include "platform/volume/smb/net_browse.h"
#include "platform/session.h"
#include "platform/text.h"

namespace tvm::win {

namespace {

using tvm::platform::ComputerDesc;
using tvm::platform::session;
using tvm::platform::World;

// In CP1252, where E9 is the accented e. It is also the remote name that stands for the top
// container, compared byte for byte below, so entries and lookups must use this same constant.
const std::string kProvider = "R\xE9seau Microsoft Windows";

// An absent string reaches the caller as a null pointer, an empty one as a pointer to "", so the
// two are not interchangeable.
struct Entry {
    uint32_t scope = RESOURCE_GLOBALNET;
    uint32_t type = RESOURCETYPE_ANY;
    uint32_t displayType = RESOURCEDISPLAYTYPE_GENERIC;
    uint32_t usage = 0;
    std::optional<std::string> local, remote, comment, provider;
};

// A snapshot taken at opening: later changes to the overlay do not alter it. `next` is the first
// entry not yet handed out.
struct Enumeration {
    std::vector<Entry> entries;
    size_t next = 0;
};

std::mutex g_mutex;
// A handle from the caller is looked up here by its address before it is dereferenced.
std::set<Enumeration*> g_open;
NeighbourhoodOverlay g_overlay;  // under g_mutex

uint32_t fail(uint32_t code) {
    SetLastError(code);
    return code;
}

Entry entry(uint32_t type, uint32_t displayType, uint32_t usage, std::string remote,
            std::optional<std::string> comment) {
    Entry e;
    e.type = type;
    e.displayType = displayType;
    e.usage = usage;
    e.remote = std::move(remote);
    e.comment = std::move(comment);
    e.provider = kProvider;
    return e;
}

Entry container(uint32_t displayType, std::string remote, std::optional<std::string> comment = std::nullopt) {
    return entry(RESOURCETYPE_ANY, displayType, RESOURCEUSAGE_CONTAINER, std::move(remote), std::move(comment));
}

Entry shareEntry(std::string remote, std::string comment) {
    return entry(RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE, std::move(remote),
                 std::move(comment));
}

// The same, found by browsing: the workgroups, a workgroup's computers as
// its master lists them, a computer's disk shares. A network that answers
// nothing is no network; a workgroup without master or a computer that
// does not answer is a path that cannot be reached.
std::variant<std::vector<Entry>, uint32_t> browsedChildren(const std::string& remote) {
    std::vector<Entry> out;
    const auto code = [](int error) -> uint32_t {
        return error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED : ERROR_BAD_NETPATH;
    };
    if (remote == kProvider) {
        const auto found = tvm::platform::browseWorkgroups();
        if (found.error) return ERROR_NO_NETWORK;
        for (const auto& wg : found.entries) out.push_back(container(RESOURCEDISPLAYTYPE_DOMAIN, wg.name));
        return out;
    }
    if (remote.rfind("\\\\", 0) == 0) {
        const std::string computer = remote.substr(2);
        // "\\SRV" gives "SRV" and goes on; "\\SRV\DATA" gives "SRV\DATA", whose backslash marks a
        // share.
        if (computer.find('\\') != std::string::npos) return ERROR_NOT_CONTAINER;
        const auto found = tvm::platform::browseShares(computer);
        if (found.error) return code(found.error);
        for (const auto& sh : found.entries) out.push_back(shareEntry(remote + "\\" + sh.name, sh.comment));
        return out;
    }
    const auto found = tvm::platform::browseComputers(remote);
    if (found.error) return code(found.error);
    for (const auto& c : found.entries)
        out.push_back(container(RESOURCEDISPLAYTYPE_SERVER, "\\\\" + c.name, c.comment));
    return out;
}

// What lies below a container, or an error code. The container is told by
// its remote name: the provider's name, a workgroup, "\\COMPUTER", or a
// share "\\COMPUTER\SHARE" (which holds nothing).
std::variant<std::vector<Entry>, uint32_t> children(const World& world, const NETRESOURCEA* c) {
    const auto& net = world.desc().network;
    std::vector<Entry> out;
    // No container means the top of the tree, which holds the provider alone, browsed or not.
    if (!c) {
        out.push_back(container(RESOURCEDISPLAYTYPE_NETWORK, kProvider));
        return out;
    }
    std::string remote = c->lpRemoteName ? c->lpRemoteName : "";
    // A record may name the provider only in its provider field, with no remote name; it is taken
    // as the provider's container.
    if (remote.empty() && c->lpProvider && kProvider == c->lpProvider) remote = kProvider;
    if (remote.empty()) return ERROR_BAD_NETPATH;
    // From here on a browsed network ignores the workgroups and computers of the description.
    if (net.browse) return browsedChildren(remote);
    if (remote == kProvider) {
        for (const auto& wg : net.workgroups) out.push_back(container(RESOURCEDISPLAYTYPE_DOMAIN, wg));
        return out;
    }
    if (remote.rfind("\\\\", 0) == 0) {
        std::string rest = remote.substr(2);
        if (rest.find('\\') != std::string::npos) return ERROR_NOT_CONTAINER;
        const ComputerDesc* comp = world.findComputer(rest);
        if (!comp || !comp->switchedOn) return ERROR_BAD_NETPATH;
        for (const auto& sh : comp->shares) {
            Entry e;
            e.type = RESOURCETYPE_DISK;
            e.displayType = RESOURCEDISPLAYTYPE_SHARE;
            e.usage = RESOURCEUSAGE_CONNECTABLE;
            // Built from the description's spelling of the computer, not from the one the caller
            // passed.
            e.remote = "\\\\" + comp->name + "\\" + sh.name;
            e.comment = "";
            e.provider = kProvider;
            out.push_back(std::move(e));
        }
        return out;
    }
    for (const auto& wg : net.workgroups) {
        // A known workgroup whose computers are all switched off gives an empty list; only an
        // unknown one falls through to the error.
        if (!equalsNoCase(wg, remote)) continue;
        for (const auto& comp : net.computers)
            if (comp.switchedOn && equalsNoCase(comp.workgroup, wg))
                out.push_back(container(RESOURCEDISPLAYTYPE_SERVER, "\\\\" + comp.name, comp.remark));
        return out;
    }
    return ERROR_BAD_NETPATH;
}

// The overlay's part for one container: its refusal, or the entries it adds.
struct OverlayPart {
    uint32_t refused = 0;
    bool hasExtra = false;
    std::vector<ExtraResource> extra;
};

// Copies the overlay's part out under the lock, so the caller can go on without it. The top of the
// tree, having no remote name, gets no part.
OverlayPart overlayFor(const NETRESOURCEA* c) {
    OverlayPart part;
    if (!c || !c->lpRemoteName) return part;
    std::lock_guard lock(g_mutex);
    if (auto r = g_overlay.refused.find(c->lpRemoteName); r != g_overlay.refused.end()) part.refused = r->second;
    if (auto x = g_overlay.extra.find(c->lpRemoteName); x != g_overlay.extra.end()) {
        part.hasExtra = true;
        part.extra = x->second;
    }
    return part;
}

Entry extraEntry(const ExtraResource& x) {
    if (x.container) return container(RESOURCEDISPLAYTYPE_GENERIC, x.remote, x.comment);
    Entry e;
    e.type = RESOURCETYPE_DISK;
    e.displayType = RESOURCEDISPLAYTYPE_SHARE;
    e.usage = RESOURCEUSAGE_CONNECTABLE;
    e.remote = x.remote;
    e.comment = x.comment;
    e.provider = kProvider;
    return e;
}

size_t stringBytes(const std::optional<std::string>& s) { return s ? s->size() + 1 : 0; }

// Room one entry takes in the caller's buffer, terminators included. For "\\SRV\DATA" with an
// empty comment and no local name, the strings need 11 + 1 + 25 = 37 bytes beyond the record.
size_t entryBytes(const Entry& e) {
    return sizeof(NETRESOURCEA) + stringBytes(e.local) + stringBytes(e.remote) + stringBytes(e.comment) +
           stringBytes(e.provider);
}

}  // namespace

uint32_t WNetOpenEnumA(uint32_t scope, uint32_t type, uint32_t usage, const NETRESOURCEA* container, HANDLE* handle) {
    if (!handle) return fail(ERROR_INVALID_PARAMETER);
    *handle = nullptr;
    const World& world = session().world();
    if (!world.desc().network.available) return fail(ERROR_NO_NETWORK);
    if (scope != RESOURCE_GLOBALNET && scope != RESOURCE_CONNECTED) return fail(ERROR_INVALID_PARAMETER);
    const OverlayPart overlay = overlayFor(container);
    if (overlay.refused != 0) return fail(overlay.refused);
    if (container && !(container->dwUsage & RESOURCEUSAGE_CONTAINER) && container->lpRemoteName &&
        std::string(container->lpRemoteName).rfind("\\\\", 0) == 0 &&
        std::string(container->lpRemoteName).find('\\', 2) != std::string::npos)
        return fail(ERROR_NOT_CONTAINER);

    auto e = std::make_unique<Enumeration>();
    // No drive of this program is ever connected to a share.
    if (scope == RESOURCE_GLOBALNET) {
        auto found = children(world, container);
        // Extra entries make a container exist even if the world or the network does not know it:
        // the error becomes an empty list, which the extras then fill.
        if (std::holds_alternative<uint32_t>(found) && overlay.hasExtra) found = std::vector<Entry>{};
        if (auto* code = std::get_if<uint32_t>(&found)) return fail(*code);
        auto& all = std::get<std::vector<Entry>>(found);
        for (const auto& x : overlay.extra) all.push_back(extraEntry(x));
        for (auto& entry : all) {
            bool isContainer = entry.usage & RESOURCEUSAGE_CONTAINER;
            // One common bit is enough, and a usage of 0 lets every entry pass.
            if (usage != 0 && !(entry.usage & usage)) continue;
            if (type == RESOURCETYPE_DISK && !isContainer && entry.type != RESOURCETYPE_DISK) continue;
            // For types other than any or disk, containers alone remain, so the caller can still
            // descend through them.
            if (type != RESOURCETYPE_ANY && type != RESOURCETYPE_DISK && !isContainer) continue;
            e->entries.push_back(std::move(entry));
        }
    }
    // Locked only now, since overlayFor takes the same mutex, which is not recursive, and browsing
    // may be slow. The object is released to the caller after the insertion, so a failing
    // insertion still frees it.
    std::lock_guard lock(g_mutex);
    g_open.insert(e.get());
    *handle = e.release();
    SetLastError(ERROR_SUCCESS);
    return 0;
}

// The lock is held to the end, so another thread cannot close the handle while its entries are
// being copied.
uint32_t WNetEnumResourceA(HANDLE handle, uint32_t* count, void* buffer, uint32_t* bufferSize) {
    std::lock_guard lock(g_mutex);
    auto* e = static_cast<Enumeration*>(handle);
    if (!g_open.count(e)) return fail(ERROR_INVALID_HANDLE);
    if (!count || !bufferSize || *count == 0 || (!buffer && *bufferSize != 0)) return fail(ERROR_INVALID_PARAMETER);
    if (e->next >= e->entries.size()) {
        *count = 0;
        return fail(ERROR_NO_MORE_ITEMS);
    }

    // How many of the next entries fit, records first and their strings after them.
    size_t n = 0, used = 0;
    // The count must be settled before anything is written, because the strings start after the
    // last record. An entry goes in whole or waits for the next call.
    while (e->next + n < e->entries.size() && n < *count) {
        size_t need = entryBytes(e->entries[e->next + n]);
        if (used + need > *bufferSize) break;
        used += need;
        ++n;
    }
    // Not even one entry fits: the caller learns the size the next one needs, and since `next` has
    // not moved, a retry with a larger buffer gets that same entry.
    if (n == 0) {
        *bufferSize = static_cast<uint32_t>(entryBytes(e->entries[e->next]));
        return fail(ERROR_MORE_DATA);
    }

    char* base = static_cast<char*>(buffer);
    char* strings = base + n * sizeof(NETRESOURCEA);
    // Copies a string with its terminator and returns its address inside the caller's buffer, so
    // the records are valid only while that buffer stays in place.
    auto place = [&](const std::optional<std::string>& s) -> char* {
        if (!s) return nullptr;
        char* at = strings;
        std::memcpy(at, s->c_str(), s->size() + 1);
        strings += s->size() + 1;
        return at;
    };
    for (size_t i = 0; i < n; ++i) {
        const Entry& src = e->entries[e->next + i];
        NETRESOURCEA r{};
        r.dwScope = src.scope;
        r.dwType = src.type;
        r.dwDisplayType = src.displayType;
        r.dwUsage = src.usage;
        r.lpLocalName = place(src.local);
        r.lpRemoteName = place(src.remote);
        r.lpComment = place(src.comment);
        r.lpProvider = place(src.provider);
        std::memcpy(base + i * sizeof(NETRESOURCEA), &r, sizeof r);  // the caller's buffer may be unaligned
    }
    e->next += n;
    *count = static_cast<uint32_t>(n);
    SetLastError(ERROR_SUCCESS);
    return 0;
}

// Erasing comes first and doubles as the check: an unknown or already closed handle is not in the
// set and is never deleted.
uint32_t WNetCloseEnum(HANDLE handle) {
    std::lock_guard lock(g_mutex);
    auto* e = static_cast<Enumeration*>(handle);
    if (!g_open.erase(e)) return fail(ERROR_INVALID_HANDLE);
    delete e;
    SetLastError(ERROR_SUCCESS);
    return 0;
}

// Replaces the whole overlay rather than merging with it, and keeps the former one for the
// destructor.
ScopedNeighbourhoodOverlay::ScopedNeighbourhoodOverlay(NeighbourhoodOverlay overlay) {
    std::lock_guard lock(g_mutex);
    previous_ = std::exchange(g_overlay, std::move(overlay));
}

// Puts back what was in force at construction, so nested scopes must end in the reverse order of
// their creation.
ScopedNeighbourhoodOverlay::~ScopedNeighbourhoodOverlay() {
    std::lock_guard lock(g_mutex);
    g_overlay = std::move(previous_);
}

}  // namespace tvm::win
