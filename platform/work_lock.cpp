/*
 * Gives one run at a time the use of a computer's working files, through an exclusive flock on a
 * file in that computer's folder. The constructor finds the folder, opens or creates the file,
 * then polls until it has the lock or the wait is over. Returning normally means the lock is held;
 * the failures it detects leave as WorldError, with no object built.
 */
#include "platform/work_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/errors.h"
#include "platform/session.h"

namespace tvm::platform {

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
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw WorldError("the lock of the working files of " + computer + " cannot be taken (" +
                             std::strerror(errno) + ")");
        // Tested after an attempt, so a wait of 0 still makes one try; the 20 ms pause can carry
        // the last try slightly past the deadline.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    throw WorldError("Une autre installation utilise les fichiers de travail de " + computer + " depuis plus de " +
                     std::to_string(seconds) +
                     " s : rien n'a \xE9t\xE9 fait, r\xE9"
                     "essayez quand elle sera termin\xE9"
                     "e.");
}

}  // namespace tvm::platform
