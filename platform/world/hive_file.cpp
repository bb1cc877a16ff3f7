#include "platform/world/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/host/host_io.h"
#include "platform/text.h"
#include "platform/world/world.h"

namespace tvm::platform {

RegistryFile::RegistryFile(std::filesystem::path file, std::filesystem::path root)
    : file_(std::move(file)), root_(std::move(root)) {
    if (root_.empty()) root_ = file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
}

namespace {

// The text of a registry file; empty (and `exists` false) when there is none.
std::string readWholeFile(const std::filesystem::path& root, const std::filesystem::path& p, bool& exists) {
    std::string out;
    exists = host::readWorldFile(root, p, kMaxRegistryBytes, utf8ToCp1252(p.string()), out);
    return out;
}

// The hives last read, shared by every RegistryFile of the process: the
// installer makes a registry object for each few lookups, and parsing the
// file again for each of them costs far more than the lookups.
//
// An entry stands for the file while the file keeps its identity: device,
// inode, size, and modification and change times to the nanosecond. Every
// save of ours replaces the file (a new inode) and drops the entry; a write
// by anyone else in place changes the change time. A host that stamps times
// coarsely (a clock tick, a second on some file systems) could still give a
// change made in the same tick the identity of the content read: so an entry
// whose file changed less than kSettleTime before it was read is "racy", and
// a read of it compares the file's bytes with those kept before reusing the
// hive (no parse, but no trust in the stamps either).
constexpr size_t kMaxCachedHives = 8;

using host::kSettleNs;
using host::nanos;
using host::sameIdentity;

struct CachedHive {
    std::string root, file;  // the RegistryFile's
    std::shared_ptr<const RegistryHive> hive;
    struct stat identity {};
    std::string text;  // kept only while racy
    bool racy = false;
    uint64_t used = 0;
};

struct HiveCache {
    std::mutex mutex;
    std::vector<CachedHive> entries;  // a few, looked up one by one
    uint64_t clock = 0;
    std::vector<CachedHive>::iterator find(const std::filesystem::path& root, const std::filesystem::path& file) {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const CachedHive& e) { return e.file == file.native() && e.root == root.native(); });
    }
};

HiveCache& hiveCache() {
    static HiveCache c;
    return c;
}

}  // namespace

void RegistryFile::forget() const {
    HiveCache& c = hiveCache();
    const std::lock_guard<std::mutex> hold(c.mutex);
    if (auto it = c.find(root_, file_); it != c.entries.end()) c.entries.erase(it);
}

RegistryHive RegistryFile::parseText(const std::string& text) const {
    try {
        return RegistryHive::parse(text);
    } catch (const WorldError& e) {
        throw WorldError(file_.string() + " : " + e.text());
    }
}

RegistryHive RegistryFile::load() const { return *read(); }

std::shared_ptr<const RegistryHive> RegistryFile::read() const {
    HiveCache& c = hiveCache();
    // Taken before the read: a file replaced in between only costs a re-read.
    // A link is never cached: its own identity says nothing of its target.
    struct stat before {};
    const bool regular = ::lstat(file_.c_str(), &before) == 0 && S_ISREG(before.st_mode);
    std::string racyText;  // the entry's bytes, to compare outside the lock
    std::shared_ptr<const RegistryHive> racyHive;
    if (regular) {
        const std::lock_guard<std::mutex> hold(c.mutex);
        if (auto it = c.find(root_, file_); it != c.entries.end()) {
            if (!sameIdentity(it->identity, before)) {
                c.entries.erase(it);
            } else {
                it->used = ++c.clock;
                if (!it->racy) return it->hive;
                racyText = it->text;
                racyHive = it->hive;
            }
        }
    }

    struct timespec readAt {};
    ::clock_gettime(CLOCK_REALTIME, &readAt);
    bool exists = false;
    std::string text = readWholeFile(root_, file_, exists);
    std::shared_ptr<const RegistryHive> hive =
        racyHive && text == racyText ? racyHive : std::make_shared<const RegistryHive>(parseText(text));
    if (!regular || !exists) return hive;

    CachedHive entry;
    entry.root = root_.native();
    entry.file = file_.native();
    entry.hive = hive;
    entry.identity = before;
    entry.racy = nanos(readAt) - std::max(nanos(before.st_mtim), nanos(before.st_ctim)) < kSettleNs;
    if (entry.racy) entry.text = std::move(text);
    const std::lock_guard<std::mutex> hold(c.mutex);
    entry.used = ++c.clock;
    if (auto it = c.find(root_, file_); it != c.entries.end()) {
        *it = std::move(entry);
    } else {
        if (c.entries.size() >= kMaxCachedHives)
            c.entries.erase(std::min_element(c.entries.begin(), c.entries.end(),
                                             [](const CachedHive& a, const CachedHive& b) { return a.used < b.used; }));
        c.entries.push_back(std::move(entry));
    }
    return hive;
}

bool RegistryFile::writable() const {
    struct stat st;
    if (::stat(file_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
        if (::access(file_.c_str(), W_OK) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    const std::filesystem::path dir = file_.has_parent_path() ? file_.parent_path() : ".";
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
    return ::access(dir.c_str(), W_OK) == 0;
}

bool RegistryFile::updateImpl(const std::function<void(RegistryHive&)>& change) {
    if (!writable()) return false;
    // The hive read before this change is no longer the file's, whether the
    // save succeeds, fails half-way or throws.
    struct Forget {
        const RegistryFile& file;
        ~Forget() { file.forget(); }
    } forgetAfter{*this};
    const std::filesystem::path dir = file_.has_parent_path() ? file_.parent_path() : ".";
    const std::string base = file_.filename().string();

    int err = 0;
    host::Fd lock = host::openBeneath(root_, file_.string() + ".lock", O_RDWR | O_CREAT, 0644, err);
    if (!lock) return false;
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) return false;

    // Temporary files only exist under the lock: any found now was left by a
    // writer that died before its rename. Removed through the folder opened
    // beneath the root, never by a path a rename could send elsewhere.
    if (const host::Fd d = host::openBeneath(root_, dir, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0, err)) {
        const std::string tmpPrefix = base + ".tmp.";
        std::vector<std::string> left;
        host::forEachEntry(d.get(), [&](const char* name, unsigned char) {
            if (std::strncmp(name, tmpPrefix.c_str(), tmpPrefix.size()) == 0) left.emplace_back(name);
            return true;
        });
        for (const std::string& n : left) ::unlinkat(d.get(), n.c_str(), 0);
    }

    bool exists = false;
    const std::string before = readWholeFile(root_, file_, exists);
    RegistryHive hive = parseText(before);
    change(hive);
    // Never saved larger than it may be read: the change is refused instead.
    const std::string after = hive.serialize(kMaxRegistryBytes);
    if (after.size() > kMaxRegistryBytes) return false;
    if (exists ? after == before : after == RegistryHive().serialize()) return true;

    mode_t mode = 0644;
    struct stat st;
    if (exists && ::stat(file_.c_str(), &st) == 0) mode = st.st_mode & 07777;

    return host::replaceFile(root_, file_, after, mode, err);
}

}  // namespace tvm::platform
