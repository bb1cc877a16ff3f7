// Making a world in its folder again without anyone seeing half of it: the
// new world is built beside the old one, in ROOT/.tvmworld-new, and its parts
// are then moved into place, the old ones put aside first. A build that
// fails or is killed leaves the world as it was; a run killed while moving
// leaves ROOT/.tvmworld-incomplete, which tells the next run to take the
// folder again. What a world's own parts are: world.ini, network.ini,
// computers/ and, when kept, plan.cfg; anything else in the folder (smb/,
// lan/, the user's files) stays. Used by "tvmworld init" and "reset" and by
// the installer's first start, always under the world's RemakeLock
// (platform/work_lock.h), which keeps out the installer, serve and the
// other tools while the world is made.
//
// TVMWORLD_TEST_INTERRUPT_AT=N kills the process at the Nth point where an
// interruption leaves a different folder (the tests' kill -9 without timing).
#pragma once

#include <filesystem>
#include <functional>

#include "platform/world/world.h"

namespace tvm::platform {

// Builds a world with `build` (given the folder to make it in) beside the one
// in `root`, then puts it in place, plan.cfg with it when `withPlan`. Call it
// with the RemakeLock of `root` held. Throws WorldError.
World remakeWorld(const std::filesystem::path& root, const std::function<void(const std::filesystem::path&)>& build,
                  bool withPlan);

// Whether `root` holds a world, or part of one, that no interrupted run left
// unfinished.
bool holdsWorld(const std::filesystem::path& root);

// The world in `root`, made there by `build` first when there is none (or
// only what an interrupted run left), under the world's lock: `created`
// says which. Throws WorldError when it cannot be made, or when another run
// holds the lock.
World openOrMakeWorld(const std::filesystem::path& root, const std::function<void(const std::filesystem::path&)>& build,
                      bool& created);

}  // namespace tvm::platform
