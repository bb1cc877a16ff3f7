#include "platform/volume/folder/drive_capacity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/volume/folder/folder_view.h"
#include "platform/host/host_io.h"
#include "platform/session.h"

namespace tvm::win::detail {

namespace fs = std::filesystem;

namespace {

// The world root with its links resolved, as /proc names open files; kept
// while the session's root stays the same.
fs::path canonicalWorldRoot() {
    thread_local fs::path given;
    thread_local fs::path canonical;
    const fs::path& root = platform::session().world().root();
    if (root != given) {
        std::error_code ec;
        fs::path c = fs::weakly_canonical(root, ec);
        canonical = ec ? root : c;
        given = root;
    }
    return canonical;
}

// The drive folder (computers/<NAME>/drives/<L>) holding host file `file`.
std::optional<fs::path> driveFolderOf(const fs::path& file, const fs::path& worldRoot) {
    const fs::path rel = file.lexically_relative(worldRoot);
    auto it = rel.begin();
    fs::path parts[4];
    for (auto& part : parts) {
        if (it == rel.end()) return std::nullopt;
        part = *it++;
    }
    if (it == rel.end() || parts[0] != "computers" || parts[2] != "drives" || parts[3].string().size() != 1)
        return std::nullopt;
    return worldRoot / parts[0] / parts[1] / parts[2] / parts[3];
}

// A folder as a listing of it last saw it: there or not, and its identity.
struct FolderStamp {
    std::string path;
    bool there = false;
    struct stat st {};
};

FolderStamp stampOf(std::string path) {
    FolderStamp s;
    s.there = ::stat(path.c_str(), &s.st) == 0 && S_ISDIR(s.st.st_mode);
    s.path = std::move(path);
    return s;
}

// Same folder, same names in it: a name added, removed or renamed moves
// its modification and change times.
bool unchanged(const FolderStamp& seen) {
    struct stat st {};
    const bool there = ::stat(seen.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (there != seen.there) return false;
    return !there || platform::host::sameIdentity(st, seen.st);
}

// Whether any drive of the world has a capacity file: the world's
// computers/*/drives folders are looked into for a "<L>.capacity". The
// answer is kept from one scope to the next while the folders listed for it
// (computers, and each computer's drives) keep their identity: a capacity
// file made or removed, a computer or a drives folder added, removed or
// replaced, changes one of them.
bool anyCapacityFile(const fs::path& worldRoot) {
    struct Scan {
        std::string root;
        std::vector<FolderStamp> listed;
        bool any = false;
        bool kept = false;
    };
    thread_local Scan last;
    if (last.kept && last.root == worldRoot.native() && std::all_of(last.listed.begin(), last.listed.end(), unchanged))
        return last.any;

    Scan scan;
    scan.root = worldRoot.native();
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Each folder is stamped before it is listed: a change after its stamp
    // shows the next time.
    std::string folder = (worldRoot / "computers").native();
    scan.listed.push_back(stampOf(folder));
    folder += '/';
    const size_t computers = folder.size();
    platform::host::forEachEntry(folder.c_str(), [&](const char* name, unsigned char) {
        folder.resize(computers);
        (folder += name) += "/drives";
        scan.listed.push_back(stampOf(folder));
        platform::host::forEachEntry(folder.c_str(), [&](const char* file, unsigned char) {
            scan.any = std::strlen(file) == 10 && std::strcmp(file + 1, ".capacity") == 0;
            return !scan.any;
        });
        return !scan.any;
    });
    // A folder changed within the settle time of the listing may change
    // again without its times moving: the listing is then not kept.
    using platform::host::nanos;
    scan.kept = std::all_of(scan.listed.begin(), scan.listed.end(), [&](const FolderStamp& f) {
        return !f.there || nanos(now) - nanos(f.st.st_mtim) >= platform::host::kSettleNs;
    });
    last = std::move(scan);
    return last.any;
}

// Deeper than this below a drive's folder, a drive's bytes are not counted:
// Windows paths stop at 260 characters, so only a folder made from outside
// goes that deep.
constexpr int kMaxCountDepth = 256;

// What a capacity file may hold: a number and a line end, with room to spare.
constexpr size_t kMaxCapacityFileBytes = 64;

// Adds the sizes of the regular files below the folder `dir` (held open) to
// `used`. False at the first thing it cannot account for: a folder it
// cannot open or list, an entry it cannot stat, or a folder too deep.
// Links are not followed and not counted; an entry gone meanwhile counts
// for nothing.
bool addFolder(int dir, int depth, uint64_t& used) {
    if (depth > kMaxCountDepth) return false;
    std::vector<std::string> folders;  // walked once the listing is done
    bool whole = true;
    const bool listed = platform::host::forEachEntry(dir, [&](const char* name, unsigned char type) {
        if (type == DT_LNK || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) return true;
        if (type == DT_DIR) {
            folders.emplace_back(name);
            return true;
        }
        struct stat st {};
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            whole = errno == ENOENT;
            return whole;
        }
        if (S_ISREG(st.st_mode)) used += static_cast<uint64_t>(st.st_size);
        if (S_ISDIR(st.st_mode)) folders.emplace_back(name);
        return true;
    });
    if (!listed || !whole) return false;
    for (const std::string& name : folders) {
        const platform::host::Fd sub(
            ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!sub) {
            if (errno == ENOENT) continue;
            return false;
        }
        if (!addFolder(sub.get(), depth + 1, used)) return false;
    }
    return true;
}

// A drive within one FolderIndexScope: its capacity, read at its first
// write, and its bytes in use, counted then and kept up to date by the
// platform's own changes (writes here, deletes and truncations through the
// notes below). A count that failed stays failed for the scope.
struct DriveState {
    std::optional<uint64_t> capacity;
    bool counted = false;
    bool failed = false;
    uint64_t used = 0;
};

struct Capacities {
    uint64_t scope = 0;
    bool any = true;
    std::map<std::string, DriveState> byDrive;  // by driveKey
};

thread_local Capacities t_known;

Capacities& capacitiesFor(uint64_t scope) {
    Capacities& known = t_known;
    if (known.scope != scope) {
        known.byDrive.clear();
        known.any = anyCapacityFile(canonicalWorldRoot());
        known.scope = scope;
    }
    return known;
}

// A drive's key in the scope's table: its computer folder's name and its
// letter, the same whether the path came through /proc or from the world.
std::optional<std::string> driveKey(const fs::path& path, const fs::path& worldRoot) {
    const auto drive = driveFolderOf(path, worldRoot);
    if (!drive) return std::nullopt;
    const fs::path rel = drive->lexically_relative(worldRoot);
    auto it = rel.begin();
    const std::string computer = (++it)->string();
    ++it;
    return computer + '/' + (++it)->string();
}

// The state kept for the drive holding host path `path` in the current
// scope, when one is kept.
DriveState* keptStateOf(const fs::path& path) {
    if (!platform::hasSession()) return nullptr;
    const uint64_t scope = indexScopeId();
    Capacities& c = t_known;
    if (scope == 0 || c.scope != scope || !c.any) return nullptr;
    const fs::path& root = platform::session().world().root();
    auto key = driveKey(path, root);
    if (!key) key = driveKey(path, canonicalWorldRoot());
    if (!key) return nullptr;
    const auto it = c.byDrive.find(*key);
    return it == c.byDrive.end() || !it->second.counted ? nullptr : &it->second;
}

// The folder a capacity file is read beneath: the session's world root when
// the drive lies in it, else the drives folder itself.
fs::path capacityRoot(const fs::path& driveFolder) {
    if (platform::hasSession()) {
        for (const fs::path& root : {platform::session().world().root(), canonicalWorldRoot()})
            if (driveFolderOf(driveFolder / "x", root)) return root;
    }
    return driveFolder.parent_path();
}

}  // namespace

fs::path capacityFileOf(const fs::path& driveFolder) {
    return driveFolder.parent_path() / (driveFolder.filename().string() + ".capacity");
}

std::optional<uint64_t> driveCapacity(const fs::path& driveFolder) {
    std::string text;
    try {
        // Without blocking and within its cap, as every world file.
        if (!platform::host::readWorldFile(capacityRoot(driveFolder), capacityFileOf(driveFolder),
                                           kMaxCapacityFileBytes, "capacity", text))
            return std::nullopt;
    } catch (const WorldError&) {
        return std::nullopt;  // not a file: as one that holds no number
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

std::optional<uint64_t> countDriveBytes(const fs::path& driveFolder) {
    const platform::host::Fd dir(::open(driveFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!dir) {
        if (errno == ENOENT) return uint64_t{0};
        return std::nullopt;
    }
    uint64_t used = 0;
    if (!addFolder(dir.get(), 0, used)) return std::nullopt;
    return used;
}

uint64_t driveBytesUsed(const fs::path& driveFolder) {
    const auto used = countDriveBytes(driveFolder);
    if (!used) throw WorldError(driveFolder.string() + ": the bytes in use cannot be counted");
    return *used;
}

size_t roomOnDrive(int fd, size_t count, int64_t writeAt) {
    if (count == 0 || !platform::hasSession()) return count;
    const uint64_t scope = indexScopeId();
    if (scope != 0 && !capacitiesFor(scope).any) return count;
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n <= 0) return count;
    const fs::path file(std::string(link, static_cast<size_t>(n)));
    const fs::path& root = canonicalWorldRoot();
    const auto drive = driveFolderOf(file, root);
    if (!drive) return count;

    DriveState once;
    DriveState* state = &once;
    if (scope != 0) {
        const auto [it, added] = capacitiesFor(scope).byDrive.try_emplace(*driveKey(file, root));
        state = &it->second;
        if (added) state->capacity = driveCapacity(*drive);
    } else {
        state->capacity = driveCapacity(*drive);
    }
    if (!state->capacity) return count;
    if (!state->counted && !state->failed) {
        const auto used = countDriveBytes(*drive);
        state->failed = !used;
        state->counted = used.has_value();
        state->used = used.value_or(0);
    }
    // A drive whose bytes cannot all be counted has no room we can vouch for.
    if (state->failed) return 0;

    struct stat st {};
    if (::fstat(fd, &st) != 0) return count;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    off_t at = static_cast<off_t>(writeAt);
    if (writeAt < 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        at = (flags >= 0 && (flags & O_APPEND)) ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
    }
    if (at < 0) return count;
    const uint64_t pos = static_cast<uint64_t>(at);
    const uint64_t free = *state->capacity > state->used ? *state->capacity - state->used : 0;
    // The file may grow up to size + free bytes; writing inside it costs nothing.
    const uint64_t limit = size + free;
    if (pos >= limit) return 0;
    const size_t room = static_cast<size_t>(std::min<uint64_t>(count, limit - pos));
    // Counted as written: a write that then fails counts until the next scope.
    if (pos + room > size) state->used += pos + room - size;
    return room;
}

bool anyDriveCapacity() {
    if (!platform::hasSession()) return true;
    const uint64_t scope = indexScopeId();
    return scope != 0 ? capacitiesFor(scope).any : anyCapacityFile(canonicalWorldRoot());
}

void noteResizing(int fd, uint64_t newSize) {
    if (!platform::hasSession() || t_known.scope == 0 || t_known.scope != indexScopeId()) return;
    // A world without a capacity file keeps no count (keptStateOf finds
    // none): the file's drive and size need not be asked.
    if (!t_known.any) return;
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    struct stat st {};
    if (n <= 0 || ::fstat(fd, &st) != 0) return;
    DriveState* state = keptStateOf(fs::path(std::string(link, static_cast<size_t>(n))));
    if (!state) return;
    const auto size = static_cast<uint64_t>(st.st_size);
    if (newSize >= size)
        state->used += newSize - size;
    else
        state->used -= std::min(size - newSize, state->used);
}

void noteBytesFreed(const fs::path& file, uint64_t bytes) {
    if (DriveState* state = keptStateOf(file)) state->used -= std::min(bytes, state->used);
}

void noteMoved(const fs::path& from, const fs::path& to) {
    if (!platform::hasSession()) return;
    const fs::path& root = platform::session().world().root();
    const auto a = driveKey(from, root);
    const auto b = driveKey(to, root);
    if (a == b) return;
    // Between drives (a folder perhaps): both are counted again.
    for (const fs::path& p : {from, to})
        if (DriveState* state = keptStateOf(p)) state->counted = false;
}

}  // namespace tvm::win::detail
