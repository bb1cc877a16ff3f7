#include "worldtools/world_remake.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/host/host_io.h"
#include "platform/text.h"
#include "platform/work_lock.h"
#include "worldtools/worldgen.h"

namespace tvm::platform {

namespace fs = std::filesystem;

namespace {

const char* const kBuildFolder = ".tvmworld-new";
const char* const kOldFolder = ".tvmworld-old";
const char* const kIncompleteMark = ".tvmworld-incomplete";

// Kills this process at the Nth point where an interruption leaves a
// different folder, N from TVMWORLD_TEST_INTERRUPT_AT: the tests' stand-in
// for a kill -9 at every point of init and reset, without timing.
void interruptionPoint() {
    static const long stopAt = [] {
        const char* v = std::getenv("TVMWORLD_TEST_INTERRUPT_AT");
        return v ? std::strtol(v, nullptr, 10) : 0L;
    }();
    static long reached = 0;
    if (stopAt > 0 && ++reached == stopAt) ::raise(SIGKILL);
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

[[noreturn]] void failOn(const fs::path& p, const char* what, const std::error_code& ec) {
    throw WorldError(std::string("cannot ") + what + " " + utf8ToCp1252(p.string()) + ": " + ec.message());
}

void syncFolder(const fs::path& folder) {
    host::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// Removes a tree the world made, read-only folders included: each folder
// gets its write permission back through a descriptor opened without
// following a link, so nothing outside is changed.
void removeTree(const fs::path& tree) {
    std::error_code ec;
    if (!present(tree)) return;
    if (fs::is_directory(fs::symlink_status(tree, ec))) {
        for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                host::Fd fd(::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                struct stat st {};
                if (fd && ::fstat(fd.get(), &st) == 0) ::fchmod(fd.get(), (st.st_mode & 07777) | S_IRWXU);
            }
    }
    fs::remove_all(tree, ec);
    if (ec) failOn(tree, "remove", ec);
}

// Moves the parts of the world built in root/.tvmworld-new into place,
// putting the old ones aside first; world.ini goes out first and comes in
// last, so a folder caught in between holds no world that loads, and the
// mark says it is to be made again.
void putInPlace(const fs::path& root, bool withPlan) {
    const fs::path built = root / kBuildFolder;
    const fs::path old = root / kOldFolder;
    const fs::path mark = root / kIncompleteMark;
    std::error_code ec;
    {
        std::ofstream out(mark, std::ios::binary | std::ios::trunc);
        out << "tvmworld init or reset was interrupted here: run it again to make the world.\n";
        out.close();
        if (!out) failOn(mark, "write", std::make_error_code(std::errc::io_error));
    }
    syncFolder(root);
    interruptionPoint();
    fs::create_directory(old, ec);
    if (ec) failOn(old, "create", ec);
    std::vector<std::string> parts = {"world.ini", "network.ini", "computers"};
    if (withPlan) parts.push_back(kWorldPlanFile);
    for (const auto& part : parts) {
        if (!present(root / part)) continue;
        fs::rename(root / part, old / part, ec);
        if (ec) failOn(root / part, "move aside", ec);
        interruptionPoint();
    }
    std::reverse(parts.begin(), parts.end());
    for (const auto& part : parts) {
        if (part == "world.ini") continue;
        fs::rename(built / part, root / part, ec);
        if (ec) failOn(built / part, "move into place", ec);
        interruptionPoint();
    }
    fs::rename(built / "world.ini", root / "world.ini", ec);
    if (ec) failOn(built / "world.ini", "move into place", ec);
    syncFolder(root);
    interruptionPoint();
    fs::remove(mark, ec);
    if (ec) failOn(mark, "remove", ec);
    syncFolder(root);
    interruptionPoint();
    removeTree(old);
    removeTree(built);
}

}  // namespace

World remakeWorld(const fs::path& root, const std::function<void(const fs::path&)>& build, bool withPlan) {
    // Left by a run that was killed: under the lock, nobody else's.
    removeTree(root / kOldFolder);
    removeTree(root / kBuildFolder);
    interruptionPoint();
    try {
        build(root / kBuildFolder);
    } catch (...) {
        try {
            removeTree(root / kBuildFolder);
        } catch (const WorldError&) {
            // the next init or reset removes it; the first error is the one to tell
        }
        throw;
    }
    syncFolder(root / kBuildFolder);
    interruptionPoint();
    putInPlace(root, withPlan);
    return World::load(root);
}

bool holdsWorld(const fs::path& root) {
    if (present(root / kIncompleteMark)) return false;
    for (const char* part : {"world.ini", "network.ini", "computers"})
        if (present(root / part)) return true;
    return false;
}

World openOrMakeWorld(const fs::path& root, const std::function<void(const fs::path&)>& build, bool& created) {
    created = false;
    if (present(root / "world.ini") && !present(root / kIncompleteMark)) return World::load(root);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) failOn(root, "create", ec);
    // Another start making it at this moment holds the lock: refused, it
    // stays that one's; one that made it meanwhile left a whole world.
    const RemakeLock lock(root);
    if (present(root / "world.ini") && !present(root / kIncompleteMark)) return World::load(root);
    World w = remakeWorld(root, build, true);
    created = true;
    return w;
}

}  // namespace tvm::platform
