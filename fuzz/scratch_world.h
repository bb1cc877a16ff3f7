// The scratch folder of a fuzz target: made once per process in $TMPDIR
// when it is set (fuzz/run.sh sets it to a folder of its own on a memory file
// system, removed even after a crash), else in /dev/shm when it can be
// written, else in the temporary folder; reused for every input and removed
// at exit. Making a world per input costs far more than the input itself.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/host/host_io.h"
#include "platform/session.h"
#include "worldtools/worldgen.h"

namespace tvm::fuzz {

namespace fs = std::filesystem;

// A fresh private folder; aborts when none can be made.
inline fs::path makeScratchFolder(const char* prefix) {
    const char* tmpdir = std::getenv("TMPDIR");
    fs::path base = tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/dev/shm");
    if (::access(base.c_str(), W_OK) != 0) base = fs::temp_directory_path();
    std::string tmpl = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

// Calls `f` with each name in the folder open as `dirFd` but "." and "..",
// and the entry's type, until it returns false, as the platform lists a
// folder (platform::host::forEachEntry, without opendir's 32 KiB a folder);
// false when the folder cannot be read. Reads from the folder's start,
// rewinding it first unless `fresh` (just opened).
template <class F>
bool forEachEntry(int dirFd, bool fresh, F&& f) {
    if (!fresh && ::lseek(dirFd, 0, SEEK_SET) != 0) return false;
    return platform::host::forEachEntry(dirFd, f);
}

// The same for a folder kept open and listed again and again, by name only.
template <class F>
bool forEachName(int dirFd, F&& f) {
    return forEachEntry(dirFd, false, [&](const char* name, unsigned char) { return f(name); });
}

// The first name in the folder open as `dirFd` that is not one of `allowed`
// (nor ".", ".." and, when `hiddenToo`, a name starting with a dot); "" when
// there is none. Aborts when the folder cannot be read.
inline std::string stranger(int dirFd, std::initializer_list<const char*> allowed, bool hiddenToo) {
    std::string found;
    const bool read = forEachName(dirFd, [&](const char* n) {
        bool ok = hiddenToo && n[0] == '.';
        for (const char* a : allowed) ok = ok || std::strcmp(n, a) == 0;
        if (!ok) found = n;
        return ok;
    });
    if (!read) std::abort();
    return found;
}

// A folder opened for listing; aborts when it cannot be.
inline int openFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) std::abort();
    return fd;
}

// The names made in a few folders (created, or moved in from elsewhere),
// told by the kernel through one inotify descriptor: after an input, a
// folder in which nothing was made needs no listing, and one in which
// something was made needs only those names removed. Whatever the watch
// cannot vouch for (its queue overflowed, a watched folder was removed or
// moved, an event of an unknown folder, a read error) makes collect()
// false: the caller then lists the folders as it would without the watch.
class FolderWatch {
public:
    FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0) std::abort();
    }
    ~FolderWatch() { ::close(fd_); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches `folder` as the watch number `slot` (0, 1, ...), in place of
    // what that slot watched before.
    void watch(size_t slot, const fs::path& folder) {
        if (slot >= wds_.size()) {
            wds_.resize(slot + 1, -1);
            made_.resize(slot + 1);
        }
        wds_[slot] = ::inotify_add_watch(
            fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wds_[slot] < 0) std::abort();
    }

    // Reads every event since the last call into made(slot); false when the
    // watch cannot vouch for them (see above).
    bool collect() {
        for (auto& names : made_) names.clear();
        bool sure = true;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return sure && errno == EAGAIN;
            }
            if (n == 0) return false;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                size_t slot = 0;
                while (slot < wds_.size() && wds_[slot] != e->wd) ++slot;
                if (slot == wds_.size() || !(e->mask & (IN_CREATE | IN_MOVED_TO)) || e->len == 0) {
                    sure = false;  // the overflow, a folder gone or moved, or not ours
                    continue;
                }
                made_[slot].emplace_back(e->name);
            }
        }
    }

    // Reads and forgets every event so far: what the caller itself did.
    void drain() { (void)collect(); }

    const std::vector<std::string>& made(size_t slot) const { return made_[slot]; }

private:
    int fd_;
    std::vector<int> wds_;
    std::vector<std::vector<std::string>> made_;
};

// A world of one computer with drive C, as the platform's session, beneath a
// scratch folder that holds nothing else. The scratch folder, the world and
// drive C stay open for the whole run: the checks and the input's file go
// through them without building a path for each input.
struct ScratchWorld {
    fs::path parent;  // holds the world and nothing else
    fs::path world;
    fs::path driveC;
    fs::path journal;
    std::string computer;
    std::shared_ptr<platform::Session> session;
    int parentFd = -1;
    int worldFd = -1;
    int driveFd = -1;  // drive C's folder

    explicit ScratchWorld(const char* prefix) {
        parent = makeScratchFolder(prefix);
        world = parent / "world";
        platform::WorldSpec plan;
        plan.computers[0].drives = {'C'};
        plan.mediumFolder = "C:\\";
        auto w = platform::createWorld(world, plan);
        computer = plan.computers[0].name;
        driveC = w.driveFolder(computer, 'C');
        journal = w.journalFile(computer);
        session = std::make_shared<platform::Session>(std::move(w));
        platform::installSession(session);
        parentFd = openFolder(parent);
        worldFd = openFolder(world);
        driveFd = openFolder(driveC);
    }
    ~ScratchWorld() {
        for (const int fd : {parentFd, worldFd, driveFd}) ::close(fd);
        std::error_code ec;
        fs::remove_all(parent, ec);
    }
    ScratchWorld(const ScratchWorld&) = delete;
    ScratchWorld& operator=(const ScratchWorld&) = delete;

    // Puts `bytes` in drive C's file `name` on the host: writing them through
    // the platform would cost more than most inputs.
    void putOnDriveC(const char* name, const void* bytes, size_t size) const {
        const int fd = ::openat(driveFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) std::abort();
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, static_cast<const char*>(bytes) + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }

    // The journal keeps a line per change: it is dropped between inputs so
    // that it stays small and its appends stay cheap.
    void dropJournal() const { ::unlink(journal.c_str()); }

    // Anything beside the world folder, or beside the world's own files and
    // folders, came from a path that escaped the computers. Two folder
    // listings, through the folders opened at the start: cheap enough to run
    // after every input.
    void checkNothingOutside() const {
        if (const std::string n = stranger(parentFd, {"world"}, false); !n.empty()) {
            std::fprintf(stderr, "written outside the world: %s\n", n.c_str());
            std::abort();
        }
        // The world's own lock files start with a dot.
        if (const std::string n = stranger(worldFd, {"computers", "world.ini", "network.ini"}, true); !n.empty()) {
            std::fprintf(stderr, "written outside the computers: %s\n", n.c_str());
            std::abort();
        }
    }
};

}  // namespace tvm::fuzz
