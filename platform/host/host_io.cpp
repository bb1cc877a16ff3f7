#include "platform/host/host_io.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/errors.h"
#include "platform/text.h"

namespace tvm::platform::host {

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int Fd::close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
}

namespace {

// Writes `count` bytes, `put(done)` writing from byte `done` on, again after
// an interruption, until all are written; a write of nothing is an I/O error.
template <class Put>
bool writeLoop(size_t count, int& err, size_t& done, Put put) {
    done = 0;
    while (done < count) {
        const ssize_t n = put(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool writeAll(int fd, const void* data, size_t count, int& err) {
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    return writeLoop(count, err, done, [&](size_t d) { return ::write(fd, p + d, count - d); });
}

bool writeAllAt(int fd, const void* data, size_t count, int64_t at, int& err, size_t& done) {
    const auto* p = static_cast<const char*>(data);
    return writeLoop(count, err, done, [&](size_t d) {
        return ::pwrite(fd, p + d, count - d, static_cast<off_t>(at + static_cast<int64_t>(d)));
    });
}

bool readAll(int fd, std::string& out, size_t cap, int& err) {
    char buf[65536];
    size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) return true;
        total += static_cast<size_t>(n);
        if (total > cap) {
            err = EFBIG;
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

namespace {

// The common case, a path built as root / names: the names after the root,
// in `path`'s own text (so NUL-terminated), when there is at least one and
// none of them is "..". "." and "//" are harmless to the resolution, ".."
// is not. Nullptr otherwise.
const char* plainTail(const fs::path& root, const fs::path& path) {
    std::string_view r = root.native();
    while (r.size() > 1 && r.back() == '/') r.remove_suffix(1);
    const std::string& p = path.native();
    if (p.size() > r.size() + 1 && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/') {
        const char* rest = p.c_str() + r.size() + 1;
        if (std::string_view(rest).find("..") == std::string_view::npos) return rest;
    }
    return nullptr;
}

// `path` relative to `root` by names alone; nothing when it is not below.
std::optional<fs::path> relativeTo(const fs::path& root, const fs::path& path) {
    if (const char* tail = plainTail(root, path)) return fs::path(tail);
    const fs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty()) return std::nullopt;
    const auto first = rel.begin();
    if (first != rel.end() && *first == "..") return std::nullopt;
    return rel;
}

void pushNames(std::deque<std::string>& todo, const fs::path& rel) {
    std::vector<std::string> names;
    for (const auto& part : rel) {
        const std::string n = part.string();
        if (!n.empty() && n != "." && n != "/") names.push_back(n);
    }
    todo.insert(todo.begin(), names.begin(), names.end());
}

constexpr int kMaxLinks = 40;  // as the kernel's own limit

// The walk: one name at a time from the root's descriptor, never following
// a link by the kernel; a link's target is spliced in and checked here.
Fd walkBeneath(const fs::path& root, int rootFd, const fs::path& rel, int flags, mode_t mode, int& err) {
    std::vector<Fd> dirs;  // folders entered below the root
    auto top = [&] { return dirs.empty() ? rootFd : dirs.back().get(); };
    std::deque<std::string> todo;
    pushNames(todo, rel);
    std::optional<fs::path> rootReal;
    int links = 0;
    while (!todo.empty()) {
        const std::string name = todo.front();
        todo.pop_front();
        if (name == "..") {
            if (dirs.empty()) {
                err = EXDEV;
                return {};
            }
            dirs.pop_back();
            continue;
        }
        const bool last = todo.empty();
        struct stat st {};
        if (::fstatat(top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            if ((last && (flags & O_NOFOLLOW)) || ++links > kMaxLinks) {
                err = ELOOP;
                return {};
            }
            std::string target(4096, '\0');
            const ssize_t n = ::readlinkat(top(), name.c_str(), target.data(), target.size());
            if (n < 0) {
                err = errno;
                return {};
            }
            target.resize(static_cast<size_t>(n));
            const fs::path t(target);
            if (t.is_absolute()) {
                if (!rootReal) {
                    std::error_code ec;
                    rootReal = fs::canonical(root, ec);
                    if (ec) {
                        err = EXDEV;
                        return {};
                    }
                }
                const auto r = relativeTo(*rootReal, t);
                if (!r) {
                    err = EXDEV;
                    return {};
                }
                dirs.clear();
                pushNames(todo, *r);
            } else {
                pushNames(todo, t);
            }
            continue;
        }
        if (!last) {
            const int fd = ::openat(top(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                err = errno;
                return {};
            }
            dirs.emplace_back(fd);
            continue;
        }
        const int fd = ::openat(top(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            err = errno;
            return {};
        }
        return Fd(fd);
    }
    // The path ends at a folder reached by "..", "." or a link.
    const int fd = ::openat(top(), ".", (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_CLOEXEC, mode);
    if (fd < 0) {
        err = errno;
        return {};
    }
    return Fd(fd);
}

std::atomic<bool> g_noOpenat2{false};

// The roots opened last, kept open: a session opens files beneath its
// world's root all the time, and opening the root for each of them costs
// two system calls of the three. A kept descriptor serves only while the
// root's path still names the folder it was opened on, which one stat
// tells: (device, inode) cannot be given to another folder while the
// descriptor holds this one. A root renamed, replaced or linked elsewhere
// is thus opened afresh by its path, exactly as it would be without the
// cache. Shared: a descriptor dropped from the cache stays open for a
// caller still using it.
struct HeldRoot {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    std::shared_ptr<const Fd> fd;
    uint64_t used = 0;
};
constexpr size_t kHeldRoots = 4;
std::mutex g_heldMutex;
std::array<HeldRoot, kHeldRoots> g_held;
uint64_t g_heldTick = 0;

// A descriptor (O_PATH | O_DIRECTORY) of the folder `root` names now; null
// with `err` set when it cannot be opened.
std::shared_ptr<const Fd> rootDescriptor(const fs::path& root, int& err) {
    struct stat now {};
    const bool statted = ::stat(KernelPath(root.native()).get(), &now) == 0;
    if (statted) {
        const std::lock_guard<std::mutex> lock(g_heldMutex);
        for (HeldRoot& h : g_held) {
            if (h.fd && h.dev == now.st_dev && h.ino == now.st_ino && h.path == root.native()) {
                h.used = ++g_heldTick;
                return h.fd;
            }
        }
    }
    auto fd = std::make_shared<Fd>(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!*fd) {
        err = errno;
        return nullptr;
    }
    struct stat opened {};
    if (::fstat(fd->get(), &opened) != 0) return fd;  // used once, not kept
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    HeldRoot* slot = &g_held[0];
    for (HeldRoot& h : g_held) {
        if (h.path == root.native()) {
            slot = &h;
            break;
        }
        if (h.used < slot->used) slot = &h;
    }
    *slot = HeldRoot{root.native(), opened.st_dev, opened.st_ino, fd, ++g_heldTick};
    return fd;
}

}  // namespace

bool sameIdentity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           nanos(a.st_mtim) == nanos(b.st_mtim) && nanos(a.st_ctim) == nanos(b.st_ctim);
}

bool forEachEntry(const char* folder, EntryVisitor f, void* context) {
    const Fd dir(::open(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    return dir && forEachEntry(dir.get(), f, context);
}

bool forEachEntry(int dirFd, EntryVisitor f, void* context) {
    struct Entry {  // the kernel's struct linux_dirent64
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    alignas(Entry) char buf[8192];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dirFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const Entry*>(buf + at);
            at += e->reclen;
            const char* name = e->name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (!f(context, name, e->type)) return true;
        }
    }
}

Fd openBeneath(const fs::path& root, const fs::path& path, int flags, mode_t mode, int& err) {
    if (!plainTail(root, path) && !relativeTo(root, path)) {
        err = EXDEV;
        return {};
    }
    const auto rootFd = rootDescriptor(root, err);
    if (!rootFd) return {};
    return openBeneath(rootFd->get(), root, path, flags, mode, err);
}

Fd openBeneath(int rootFd, const fs::path& root, const fs::path& path, int flags, mode_t mode, int& err) {
    // The names below the root, taken from `path` itself in the common case.
    std::optional<fs::path> rel;
    const char* tail = plainTail(root, path);
    if (!tail) {
        rel = relativeTo(root, path);
        if (!rel) {
            err = EXDEV;
            return {};
        }
        tail = rel->c_str();
    }
    if (!g_noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const KernelPath name(tail, std::strlen(tail));
        const long fd = ::syscall(SYS_openat2, rootFd, name.get(), &how, sizeof how);
        if (fd >= 0) return Fd(static_cast<int>(fd));
        // EXDEV: out of the root, or an absolute link that may lead inside;
        // ENOSYS/EPERM: no openat2 here (old kernel, seccomp). The walk decides.
        if (errno == ENOSYS || errno == EPERM)
            g_noOpenat2 = true;
        else if (errno != EXDEV && errno != EAGAIN) {
            err = errno;
            return {};
        }
    }
    if (!rel) rel = fs::path(tail);
    return walkBeneath(root, rootFd, *rel, flags, mode, err);
}

namespace {

// isBeneath from a descriptor of `root` (O_PATH | O_DIRECTORY).
bool isBeneathFd(int rootFd, const fs::path& root, const fs::path& path) {
    auto rel = relativeTo(root, path);
    if (!rel) return false;
    fs::path p = root / *rel;
    for (;;) {
        int err = 0;
        if (openBeneath(rootFd, root, p, O_PATH, 0, err)) return true;
        if (err != ENOENT && err != ENOTDIR) return false;
        // Not there yet: what holds it must be beneath.
        const fs::path parent = p.lexically_normal().parent_path();
        if (parent == p || !relativeTo(root, parent)) return false;
        p = parent;
    }
}

}  // namespace

bool isBeneath(const fs::path& root, const fs::path& path) {
    int err = 0;
    const auto rootFd = rootDescriptor(root, err);
    return rootFd && isBeneathFd(rootFd->get(), root, path);
}

bool replaceFile(const fs::path& root, const fs::path& file, std::string_view bytes, mode_t mode, int& err) {
    Fd dir = openBeneath(root, file.parent_path(), O_RDONLY | O_DIRECTORY, 0, err);
    if (!dir) return false;
    const std::string base = file.filename().string();
    static std::atomic<unsigned> counter{0};
    std::string tmp;
    Fd out;
    for (int attempt = 0; attempt < 100 && !out; ++attempt) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        tmp = base + ".tmp." + std::to_string(::getpid()) + "." +
              std::to_string((static_cast<unsigned long>(now.tv_nsec) ^ counter.fetch_add(1)) % 1000000);
        out.reset(::openat(dir.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!out && errno != EEXIST) {
            err = errno;
            return false;
        }
    }
    if (!out) {
        err = EEXIST;
        return false;
    }
    bool ok = writeAll(out.get(), bytes.data(), bytes.size(), err);
    if (ok && ::fchmod(out.get(), mode) != 0) ok = false, err = errno;  // whatever the umask made of it
    if (ok && ::fsync(out.get()) != 0) ok = false, err = errno;
    if (const int closeErr = out.close(); ok && closeErr != 0) ok = false, err = closeErr;
    if (ok && ::renameat(dir.get(), tmp.c_str(), dir.get(), base.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlinkat(dir.get(), tmp.c_str(), 0);
        return false;
    }
    // The rename is only durable once the folder is.
    if (::fsync(dir.get()) != 0 && errno != EINVAL) {
        err = errno;
        return false;
    }
    return true;
}

bool readWorldFile(const fs::path& root, const fs::path& file, size_t cap, const std::string& label, std::string& out) {
    auto failWith = [&](const std::string& why) -> bool { throw WorldError(label + ": " + why); };
    int err = 0;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    Fd fd = openBeneath(root, file, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, err);
    if (!fd) {
        if (err == ENOENT || err == ENOTDIR) return false;
        if (err == EXDEV) return failWith("a link leads out of the world");
        if (err == ELOOP) return failWith("too many links");
        return failWith(std::string("cannot be read (") + std::strerror(err) + ")");
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failWith(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (!S_ISREG(st.st_mode)) return failWith("not a regular file");
    if (static_cast<uint64_t>(st.st_size) > cap) return failWith("larger than " + std::to_string(cap) + " bytes");
    std::string text;
    if (!readAll(fd.get(), text, cap, err)) {
        if (err == EFBIG) return failWith("larger than " + std::to_string(cap) + " bytes");
        return failWith(std::string("cannot be read (") + std::strerror(err) + ")");
    }
    out = std::move(text);
    return true;
}

}  // namespace tvm::platform::host
