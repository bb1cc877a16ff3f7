// Host input/output of the platform, in one place: the owner of a file
// descriptor, write and read loops that survive EINTR, the one atomic
// replace of a file, and the opening of a host path beneath the world's root.
//
// Beneath the root: every host path the platform opens (drives, registry and
// its lock, journal, world files) is resolved from a descriptor of the root
// folder. A link that stays inside the root is followed, whether its target
// is relative or absolute; a link that leads out of it, or ".." above it, is
// refused with EXDEV. openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS) does
// the common case in one call; where it is missing, or for an absolute link
// (which it refuses), a walk with O_NOFOLLOW from the root decides. A folder
// opened so may be held and its entries reached with the *at calls and
// O_NOFOLLOW / AT_SYMLINK_NOFOLLOW (the files layer does): a single name
// below a folder beneath the root stays beneath it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

namespace tvm::platform::host {

namespace fs = std::filesystem;

// Owns one file descriptor; closes it when destroyed.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);
    // Closes now; 0, or the errno of a failed close (a late write error).
    int close();

private:
    int fd_ = -1;
};

// Bytes handed to the kernel (a path, an attribute record) from a copy on
// the stack when they fit, else from where they are. On the machines we
// measure on, the kernel's copy of bytes out of the heap grew costly as the
// process's heap grew: expanding 16,000 files into one folder, the copies
// of the paths took 2.5% of the time, against 0.4% for 4,000 files; from
// the stack their cost stays in step with the work.
template <size_t N>
class StackCopy {
public:
    // `bytes` then a terminating NUL, as a path needs.
    StackCopy(const char* bytes, size_t size) : p_(bytes) {
        if (size < N) {
            std::memcpy(buf_, bytes, size);
            buf_[size] = '\0';
            p_ = buf_;
        }
    }
    explicit StackCopy(const std::string& s) : StackCopy(s.c_str(), s.size()) {}
    StackCopy(const StackCopy&) = delete;
    StackCopy& operator=(const StackCopy&) = delete;
    const char* get() const { return p_; }

private:
    char buf_[N];
    const char* p_;
};
using KernelPath = StackCopy<1024>;

// Nanoseconds of a file time.
inline int64_t nanos(const struct timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// Same entry, stamped the same: device, inode, size, and modification and
// change times to the nanosecond.
bool sameIdentity(const struct stat& a, const struct stat& b);

// An entry changed less than this before it was read may change again
// within the same tick of a coarse host clock without its times moving:
// beyond any host's stamp granularity (FAT: 2 s).
inline constexpr int64_t kSettleNs = int64_t{2} * 1'000'000'000;

// Calls f(name, type) for each entry of the host folder `folder` but "." and
// "..", with the type the folder gives (DT_DIR, DT_REG, ...; DT_UNKNOWN on
// file systems that do not say), until f returns false. False when the
// folder cannot be opened or read. Reads the entries with getdents64 into
// room on the stack: opendir allocates 32 KiB for every folder it lists.
using EntryVisitor = bool (*)(void* context, const char* name, unsigned char type);
bool forEachEntry(const char* folder, EntryVisitor f, void* context);
// The same for a folder the caller holds open, from the position its
// descriptor is at (just opened: the start).
bool forEachEntry(int dirFd, EntryVisitor f, void* context);
template <class Folder, class F>
bool forEachEntry(Folder folder, F&& f) {
    return host::forEachEntry(
        folder,
        [](void* context, const char* name, unsigned char type) -> bool {
            return (*static_cast<std::remove_reference_t<F>*>(context))(name, type);
        },
        &f);
}

// A regular file with another name elsewhere, perhaps outside the world: a
// file the platform appends to or replaces must not be one (its bytes are
// that other file's too). Refused with the error of a link out.
inline bool isHardLinked(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink > 1; }

// Writes all of [data, data + count), again after EINTR and short writes.
// False with `err` set to the errno of the failure.
bool writeAll(int fd, const void* data, size_t count, int& err);
// The same at the file offset `at` (pwrite: the descriptor's position does
// not move); `done` receives how many bytes went, also on failure.
bool writeAllAt(int fd, const void* data, size_t count, int64_t at, int& err, size_t& done);

// Appends everything up to the end of the file to `out`. More than `cap`
// bytes: false with err = EFBIG (nothing more is read).
bool readAll(int fd, std::string& out, size_t cap, int& err);

// Opens `path`, a host path below `root` (as the world builds them: root /
// "computers" / ...), with open(2) flags and mode, never leaving `root`.
// The descriptors of the roots used last are kept open, each used only
// while `root` still names the folder it was opened on.
// An invalid Fd with `err` set on failure: EXDEV for a link or ".." that
// leads out, ELOOP for too many links, or what open(2) said.
Fd openBeneath(const fs::path& root, const fs::path& path, int flags, mode_t mode, int& err);
// The same from a descriptor of `root` the caller holds (O_PATH | O_DIRECTORY).
Fd openBeneath(int rootFd, const fs::path& root, const fs::path& path, int flags, mode_t mode, int& err);

// True when `path` lies beneath `root`: its deepest existing part is reached
// from the root without leaving it. The part that does not exist yet is
// judged by its names alone.
bool isBeneath(const fs::path& root, const fs::path& path);

// Replaces `file` (below `root`) by `bytes` atomically: a temporary file in
// the same folder, fsync, rename over the file, fsync of the folder. A link
// at `file` is replaced, not followed. False with `err` set on failure; the
// temporary file is then removed.
bool replaceFile(const fs::path& root, const fs::path& file, std::string_view bytes, mode_t mode, int& err);

// Reads a whole file of the world (world.ini, network.ini, registry.reg,
// journal.log): beneath `root`, a regular file, at most `cap` bytes. A FIFO,
// a device or a link out is refused without blocking. Returns false when it
// does not exist; throws WorldError "<label>: <reason>" otherwise.
bool readWorldFile(const fs::path& root, const fs::path& file, size_t cap, const std::string& label, std::string& out);

}  // namespace tvm::platform::host
