// The folder view's acts on host entries (folder_view.h): the entry a
// resolved target names, opened, removed, dated and given its attributes
// through the folder that holds it; the DOS attribute records. No Windows
// rule is taken here.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_io.h"
#include "platform/session.h"
#include "platform/text.h"
#include "platform/volume/folder/dos_attrib.h"
#include "platform/volume/folder/folder_view.h"
#include "platform/volume/volume.h"

namespace tvm::win::detail {

namespace {
constexpr const char* kAttrName = "user.tvm.dosattrib";
using volume::kStoredBits;
}  // namespace

bool isInsideWorld(const fs::path& host) { return platform::host::isBeneath(worldRoot(), host); }

const fs::path& worldRoot() { return platform::session().world().root(); }

platform::host::Fd openInWorld(const fs::path& host, int flags, mode_t mode, int& err) {
    return platform::host::openBeneath(worldRoot(), host, flags, mode, err);
}

// The folder holding the target's last name: the one it holds, else opened
// beneath the world's root now. Null with errno set when it is not there.
HeldDir holdingDir(const Target& t) {
    if (t.dir) return t.dir;
    int err = 0;
    platform::host::Fd dir = openInWorld(fs::path(splitHost(t.host).folder), O_PATH | O_DIRECTORY, 0, err);
    if (!dir) {
        errno = err;
        return nullptr;
    }
    return std::make_shared<platform::host::Fd>(std::move(dir));
}

platform::host::Fd openTarget(const Target& t, int flags, mode_t mode, int& err) {
    // A root, or a last name that is a link: resolved whole beneath the root.
    if (t.r.isRoot || t.leafLink) return openInWorld(t.host, flags, mode, err);
    // A link put at the name since it was resolved is not followed.
    if (!t.dir) {
        // No folder held: one resolution beneath the root does as well.
        platform::host::Fd fd = openInWorld(t.host, flags | O_NOFOLLOW, mode, err);
        if (!fd && err == ELOOP) err = EXDEV;
        return fd;
    }
    const int fd =
        ::openat(t.dir->get(), platform::host::KernelPath(t.leaf()).get(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        err = errno == ELOOP ? EXDEV : errno;
        return {};
    }
    return platform::host::Fd(fd);
}

bool unlinkTarget(const Target& t, int flags) {
    if (t.r.isRoot) return errno = EBUSY, false;
    const HeldDir dir = holdingDir(t);
    return dir && ::unlinkat(dir->get(), platform::host::KernelPath(t.leaf()).get(), flags) == 0;
}

bool setTargetTime(const Target& t, const struct timespec& mtime) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
    if (!t.r.isRoot && !t.leafLink) {
        const HeldDir dir = holdingDir(t);
        return dir &&
               ::utimensat(dir->get(), platform::host::KernelPath(t.leaf()).get(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }
    int err = 0;
    const platform::host::Fd fd = openTarget(t, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, err);
    if (!fd) return errno = err, false;
    return ::futimens(fd.get(), times) == 0;
}

HostSplit splitHost(const std::string& h) {
    const size_t sep = h.rfind('/');
    if (sep != std::string::npos && sep > 0 && sep + 1 < h.size() && h[sep - 1] != '/')
        return {h.substr(0, sep), h.substr(sep + 1)};
    // A root, a trailing separator or doubled ones: fs::path says.
    const fs::path host(h);
    return {host.parent_path().native(), host.filename().native()};
}

bool hasNamesake(const std::string& host, const struct stat* folderNow, int dir) {
    const HostSplit at = splitHost(host);
    if (auto known = indexedNamesake(at.folder, at.name, folderNow, dir)) return *known;
    const std::string& own = at.name;
    const std::string mine = utf8ToCp1252(own);
    bool found = false;
    platform::host::forEachEntry(at.folder.c_str(), [&](const char* n, unsigned char) {
        found = n != own && equalsNoCase(utf8ToCp1252(n), mine);
        return !found;
    });
    return found;
}

std::string& appendName(std::string& folder, std::string_view name) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder += name;
}

namespace {

std::optional<uint32_t> parseOlderRecord(const char* buf, ssize_t n) {
    if (n <= 0) return std::nullopt;
    std::string text(buf, static_cast<size_t>(n));
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str()) return std::nullopt;
    return static_cast<uint32_t>(v) & kStoredBits;
}

std::optional<uint32_t> readStored(const std::string& host) {
    if (auto samba = readDosAttrib(host.c_str())) return *samba & kStoredBits;
    char buf[32];
    return parseOlderRecord(buf, ::getxattr(host.c_str(), kAttrName, buf, sizeof buf - 1));
}

// "/proc/self/fd/N": the entry an O_PATH descriptor holds, for the calls
// that refuse such a descriptor (fchmod, fsetxattr, fgetxattr).
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

ssize_t getXattrFd(int fd, const char* name, void* buf, size_t size) {
    const ssize_t n = ::fgetxattr(fd, name, buf, size);
    if (n >= 0 || errno != EBADF) return n;
    return ::getxattr(procPath(fd).c_str(), name, buf, size);
}

int setXattrFd(int fd, const char* name, const void* value, size_t size) {
    if (::fsetxattr(fd, name, value, size, 0) == 0) return 0;
    if (errno != EBADF) return -1;
    return ::setxattr(procPath(fd).c_str(), name, value, size, 0);
}

int chmodFd(int fd, mode_t mode) {
    if (::fchmod(fd, mode) == 0) return 0;
    if (errno != EBADF) return -1;
    return ::chmod(procPath(fd).c_str(), mode);
}

// An extended attribute's value; empty when absent or unreadable.
std::string readXattrFd(int fd, const char* name) {
    char buf[256];
    const ssize_t n = getXattrFd(fd, name, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::optional<uint32_t> readStoredFd(int fd) {
    if (auto samba = decodeDosAttrib(readXattrFd(fd, kDosAttribXattr))) return *samba & kStoredBits;
    char buf[32];
    return parseOlderRecord(buf, getXattrFd(fd, kAttrName, buf, sizeof buf - 1));
}

}  // namespace

uint32_t attributesFromRecord(uint32_t recorded, const struct stat& st) {
    const uint32_t v = recorded & kStoredBits;
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | v;
    return v == 0 ? FILE_ATTRIBUTE_NORMAL : v;
}

// Attributes live in the extended attribute user.DOSATTRIB (dos_attrib.h),
// where an SMB server serving the drive keeps them: a change made over SMB
// shows in the folder view and the other way round. Without it, the older
// user.tvm.dosattrib (decimal) is read.
// Read-only is mirrored to the owner's write bit, which also stands in for
// it on file systems without extended attributes (hidden and system are
// then lost, and files count as archived). A file without the attribute was
// put there from outside and counts as archived, as a copied-in file would.
uint32_t attributesOf(const std::string& host, const struct stat& st) {
    // A record an SMB server changed is the whole answer: it sets and clears
    // read-only without the write bit.
    if (auto samba = readDosAttrib(host.c_str())) return attributesFromRecord(*samba, st);
    const auto stored = readStored(host);
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | stored.value_or(0);
    uint32_t v = stored.value_or(FILE_ATTRIBUTE_ARCHIVE);
    if (!(st.st_mode & S_IWUSR)) v |= FILE_ATTRIBUTE_READONLY;
    return v == 0 ? FILE_ATTRIBUTE_NORMAL : v;
}

namespace {

// `entry()`: the entry open (perhaps O_PATH), opened on first use; -1 with
// errno when it cannot be. `fresh`: the entry was just made and holds no
// record yet. `known`: the entry's stat, when the caller has just taken it;
// `knownRecord`: the record the layer itself stored last, when it knows it;
// `stored`: set to the record the entry holds afterwards (left as it is
// when none could be stored). A value already stored is not written again:
// reading an extended attribute costs the host little, setting one is a
// change it must record. Only user.DOSATTRIB is written: it is read first
// and is then the whole answer, so user.tvm.dosattrib, which older worlds
// hold, is read but no longer kept up to date.
template <class Entry>
bool storeAttributesWith(Entry&& entry, bool isDirectory, uint32_t attributes, bool fresh, const struct stat* known,
                         const std::string* knownRecord, std::string* stored) {
    const uint32_t v = attributes & kStoredBits;
    std::string read;
    if (!fresh && !knownRecord) {
        const int fd = entry();
        if (fd < 0) return false;
        read = readXattrFd(fd, kDosAttribXattr);
    }
    const std::string& previous = knownRecord && !fresh ? *knownRecord : read;
    std::string record = encodeDosAttrib(v | (isDirectory ? FILE_ATTRIBUTE_DIRECTORY : 0), previous);
    if (record != previous) {
        const int fd = entry();
        if (fd < 0) return false;
        // The record goes to the host from a copy on the stack (see
        // StackCopy): taken from the string's heap block, the host's copy of
        // it took 2% of the time of 16,000 files expanded into one folder.
        const platform::host::StackCopy<64> value(record.data(), record.size());
        const int rc = setXattrFd(fd, kDosAttribXattr, value.get(), record.size());
        if (rc != 0 && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
        if (rc == 0 && stored) *stored = std::move(record);
    } else if (stored) {
        *stored = std::move(record);
    }
    if (!isDirectory) {
        struct stat st {};
        if (known) {
            st = *known;
        } else {
            const int fd = entry();
            if (fd < 0 || ::fstat(fd, &st) != 0) return false;
        }
        mode_t mode = st.st_mode & 07777;
        mode = (v & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
        if (mode != (st.st_mode & 07777)) {
            const int fd = entry();
            if (fd < 0 || chmodFd(fd, mode) != 0) return false;
        }
    }
    return true;
}

}  // namespace

bool storeTargetAttributes(const Target& t, bool isDirectory, uint32_t attributes, std::string* stored, int open) {
    platform::host::Fd held;
    auto entry = [&]() -> int {
        if (open >= 0) return open;
        if (!held) {
            int err = 0;
            if (t.r.isRoot || t.leafLink) {
                held = openInWorld(t.host, O_PATH, 0, err);
            } else if (const HeldDir dir = holdingDir(t)) {
                held.reset(openForXattr(dir->get(), t.leaf()));
                err = errno;
            } else {
                err = errno;
            }
            if (!held) errno = err;
        }
        return held ? held.get() : -1;
    };
    return storeAttributesWith(entry, isDirectory, attributes, false, t.exists ? &t.st : nullptr,
                               t.dosRecord.empty() ? nullptr : &t.dosRecord, stored);
}

void markCreated(const std::string& host, int dir, int fd, bool isDirectory, const struct stat* known,
                 std::string* record) {
    storeAttributesWith([fd] { return fd; }, isDirectory, isDirectory ? 0 : FILE_ATTRIBUTE_ARCHIVE, true, known,
                        nullptr, record);
    const HostSplit at = splitHost(host);
    assignShortName(at.folder, at.name, fd, dir);
}

void markWritten(int fd) {
    const auto v = readStoredFd(fd);
    if (v && (*v & FILE_ATTRIBUTE_ARCHIVE)) return;
    // No record at all: the file counts as archived (see attributesOf), and
    // now says so itself (it may have been made by a run that ended before
    // it could store one).
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    uint32_t attributes = v.value_or(0) | FILE_ATTRIBUTE_ARCHIVE;
    if (!v && !(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    storeAttributesWith([fd] { return fd; }, false, attributes, false, &st, nullptr, nullptr);
}

// The attributes of an existing target; from the record the layer stored
// through it when it knows it, as attributesOf reads it from the file.
uint32_t targetAttributes(const Target& t) {
    if (!t.dosRecord.empty())
        if (const auto v = decodeDosAttrib(t.dosRecord)) return attributesFromRecord(*v, t.st);
    return attributesOf(t.host, t.st);
}

void storeFdAttributes(int fd, uint32_t attributes) {
    storeAttributesWith([fd] { return fd; }, false, attributes, false, nullptr, nullptr, nullptr);
}

}  // namespace tvm::win::detail
