#include "platform/drive_capacity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/files_internal.h"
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

// The capacities, read once within a FolderIndexScope (an expansion writes
// many files in a row): whether the world has any, then each drive's. The
// bytes in use are counted again for every write all the same.
struct Capacities {
    uint64_t scope = 0;
    bool any = true;
    std::map<std::string, std::optional<uint64_t>> byDrive;
};

Capacities& capacitiesFor(uint64_t scope) {
    thread_local Capacities known;
    if (known.scope != scope) {
        known.byDrive.clear();
        known.any = anyCapacityFile(canonicalWorldRoot());
        known.scope = scope;
    }
    return known;
}

std::optional<uint64_t> capacityOf(const fs::path& drive) {
    const uint64_t scope = indexScopeId();
    if (scope == 0) return driveCapacity(drive);
    auto& byDrive = capacitiesFor(scope).byDrive;
    const auto [it, added] = byDrive.try_emplace(drive.string());
    if (added) it->second = driveCapacity(drive);
    return it->second;
}

}  // namespace

fs::path capacityFileOf(const fs::path& driveFolder) {
    return driveFolder.parent_path() / (driveFolder.filename().string() + ".capacity");
}

std::optional<uint64_t> driveCapacity(const fs::path& driveFolder) {
    std::ifstream in(capacityFileOf(driveFolder));
    if (!in) return std::nullopt;
    std::string text;
    std::getline(in, text, '\0');
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

uint64_t driveBytesUsed(const fs::path& driveFolder) {
    uint64_t used = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(driveFolder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) {
            const auto size = it->file_size(ignored);
            if (!ignored) used += size;
        }
    }
    return used;
}

size_t roomOnDrive(int fd, size_t count) {
    if (count == 0 || !platform::hasSession()) return count;
    if (const uint64_t scope = indexScopeId(); scope != 0 && !capacitiesFor(scope).any) return count;
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n <= 0) return count;
    const auto drive = driveFolderOf(fs::path(std::string(link, static_cast<size_t>(n))), canonicalWorldRoot());
    if (!drive) return count;
    const auto capacity = capacityOf(*drive);
    if (!capacity) return count;

    struct stat st {};
    if (::fstat(fd, &st) != 0) return count;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const int flags = ::fcntl(fd, F_GETFL);
    const off_t at = (flags >= 0 && (flags & O_APPEND)) ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return count;
    const uint64_t pos = static_cast<uint64_t>(at);
    const uint64_t used = driveBytesUsed(*drive);
    const uint64_t free = *capacity > used ? *capacity - used : 0;
    // The file may grow up to size + free bytes; writing inside it costs nothing.
    const uint64_t limit = size + free;
    if (pos >= limit) return 0;
    return static_cast<size_t>(std::min<uint64_t>(count, limit - pos));
}

}  // namespace tvm::win::detail
