// The lock on a computer's working files. Work that keeps files of its own
// on a computer for its whole length (the package expansion: c:\catalogue0.dat,
// the Windows folder's tmp\catalogue0.dat and tmp\expand.dat) holds it, so
// that two such runs on one computer, in one process or in two, never mix
// their files. It is flock(2) on computers/<NAME>/work.lock, opened beneath
// the world's root; runs on different computers never wait for each other.
#pragma once

#include <chrono>
#include <string>

#include "platform/host_io.h"

namespace tvm::platform {

class WorkLock {
public:
    // Takes the lock of `computer` of the session's world, waiting up to
    // `wait` while another holder has it. Throws WorldError (one line naming
    // the computer) when it cannot be had in that time, or the lock file
    // cannot be opened.
    WorkLock(const std::string& computer, std::chrono::milliseconds wait);
    ~WorkLock() = default;  // closing the file releases the lock
    WorkLock(const WorkLock&) = delete;
    WorkLock& operator=(const WorkLock&) = delete;

private:
    host::Fd fd_;
};

}  // namespace tvm::platform
