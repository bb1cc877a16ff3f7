// The locks of a world's work.
//
// WorkLock, on a computer's working files: work that keeps files of its own
// on a computer for its whole length (the package expansion: c:\catalogue0.dat,
// the Windows folder's tmp\catalogue0.dat and tmp\expand.dat) holds it, so
// that two such runs on one computer, in one process or in two, never mix
// their files. It is flock(2) on computers/<NAME>/work.lock, opened beneath
// the world's root; runs on different computers never wait for each other.
//
// WorldLock, on the whole world: flock(2) on the world's root folder itself
// (no file of its own). Work that changes the world over a length of time
// (a package expansion, a pre-installation) holds it shared; tvmworld init
// and reset hold it exclusively, without waiting, so that a world is never
// made again under a running installation.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/host_io.h"

namespace tvm::platform {

class WorldLock {
public:
    enum class Mode { Shared, Exclusive };
    WorldLock() = default;
    // Tries once to take the lock of the world at `root`. False when
    // another holder's lock stands in the way; throws WorldError when the
    // folder cannot be opened or locked.
    bool tryTake(const std::filesystem::path& root, Mode mode);
    bool held() const { return static_cast<bool>(fd_); }

private:
    host::Fd fd_;
};

// The session's world's lock, held shared by a run of work that spans
// several changes and computers (the pre-installation), so that tvmworld
// reset does not make the world again in its middle.
class WorldUse {
public:
    // Waits up to `wait` while tvmworld init or reset holds the world; then
    // throws WorldError (one line).
    explicit WorldUse(std::chrono::milliseconds wait);
    WorldUse(const WorldUse&) = delete;
    WorldUse& operator=(const WorldUse&) = delete;

private:
    WorldLock lock_;
};

class WorkLock {
public:
    // Takes the world's lock shared, then the lock of `computer` of the
    // session's world, waiting up to `wait` in all while another holder has
    // either. Throws WorldError (one line naming the computer) when they
    // cannot be had in that time, or a lock cannot be opened.
    WorkLock(const std::string& computer, std::chrono::milliseconds wait);
    ~WorkLock() = default;  // closing the files releases the locks
    WorkLock(const WorkLock&) = delete;
    WorkLock& operator=(const WorkLock&) = delete;

private:
    WorldLock world_;
    host::Fd fd_;
};

// What remaking a world holds: its lock exclusively, taken without waiting,
// once the work lock of each of its computers that has one was found free.
class RemakeLock {
public:
    // Throws WorldError naming what runs when any of them is held (English:
    // a message of the tools).
    explicit RemakeLock(const std::filesystem::path& root);
    RemakeLock(const RemakeLock&) = delete;
    RemakeLock& operator=(const RemakeLock&) = delete;

private:
    WorldLock world_;
};

}  // namespace tvm::platform
