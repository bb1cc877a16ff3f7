#include "platform/work_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/errors.h"
#include "platform/session.h"
#include "platform/text.h"

namespace tvm::platform {

namespace fs = std::filesystem;

bool WorldLock::tryTake(const fs::path& root, Mode mode) {
    // A descriptor of its own: flock does not work on the O_PATH ones host_io keeps.
    host::Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        throw WorldError("the lock of the world " + utf8ToCp1252(root.string()) + " cannot be opened (" +
                         std::strerror(errno) + ")");
    for (;;) {
        if (::flock(fd.get(), (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) break;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR)
            throw WorldError("the lock of the world " + utf8ToCp1252(root.string()) + " cannot be taken (" +
                             std::strerror(errno) + ")");
    }
    fd_ = std::move(fd);
    return true;
}

namespace {

[[noreturn]] void worldBeingRemade(const std::string& computer, std::chrono::milliseconds wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    throw WorldError("tvmworld refait le monde de " + computer + " depuis plus de " + std::to_string(seconds) +
                     " s : rien n'a \xE9t\xE9 fait, r\xE9"
                     "essayez quand ce sera termin\xE9.");
}

}  // namespace

WorldUse::WorldUse(std::chrono::milliseconds wait) {
    const Session& s = session();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!lock_.tryTake(s.world().root(), WorldLock::Mode::Shared)) {
        if (std::chrono::steady_clock::now() >= deadline) worldBeingRemade(s.computerName(), wait);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

WorkLock::WorkLock(const std::string& computer, std::chrono::milliseconds wait) {
    const World& world = session().world();
    const auto folder = world.existingComputerFolder(computer);
    if (!folder) throw WorldError("unknown computer '" + computer + "'");
    int err = 0;
    fd_ = host::openBeneath(world.root(), *folder / "work.lock", O_RDWR | O_CREAT, 0644, err);
    if (!fd_)
        throw WorldError("the lock of the working files of " + computer + " cannot be opened (" + std::strerror(err) +
                         ")");
    // flock has no time limit of its own: try, then try again a little later.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (world_.held() || world_.tryTake(world.root(), WorldLock::Mode::Shared)) {
            if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR)
                throw WorldError("the lock of the working files of " + computer + " cannot be taken (" +
                                 std::strerror(errno) + ")");
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!world_.held()) worldBeingRemade(computer, wait);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    throw WorldError("Une autre installation utilise les fichiers de travail de " + computer + " depuis plus de " +
                     std::to_string(seconds) +
                     " s : rien n'a \xE9t\xE9 fait, r\xE9"
                     "essayez quand elle sera termin\xE9"
                     "e.");
}

RemakeLock::RemakeLock(const fs::path& root) {
    if (!world_.tryTake(root, WorldLock::Mode::Exclusive))
        throw WorldError(utf8ToCp1252(root.string()) +
                         " is in use (a package expansion, a pre-installation, or another tvmworld init or reset): "
                         "try again once it has ended");
    // Expansions take the world's lock first, so none runs or starts now; a
    // work lock still held was taken by a program that does not. Each is
    // only tried: a world of thousands of computers would run out of
    // descriptors.
    const fs::path computers = root / "computers";
    std::vector<std::string> names;
    host::forEachEntry(computers.c_str(), [&](const char* name, unsigned char) {
        names.emplace_back(name);
        return true;
    });
    for (const auto& name : names) {
        int err = 0;
        host::Fd fd =
            host::openBeneath(root, computers / name / "work.lock", O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0, err);
        if (!fd) continue;  // none there, or none an expansion could have opened either
        for (;;) {
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
            if (errno == EWOULDBLOCK)
                throw WorldError("a package expansion runs on " + utf8ToCp1252(name) +
                                 " (its work lock is held): try again once it has ended");
            if (errno != EINTR) break;  // not a file a lock can be held on
        }
    }
}

}  // namespace tvm::platform
