// The size of a simulated drive. A drive is unbounded unless its computer's
// folder holds, beside the drive's folder, a file "<L>.capacity" with a
// decimal number of bytes (drives/C.capacity for drive C:). The bytes in use
// are the sizes of the drive's files added up, so a write that would go past
// the capacity stores only what fits and then fails like a full disk.
//
// The bytes in use are counted whole or not at all: a count that meets a
// folder it cannot list, an entry it cannot stat, or folders more than 256
// deep fails, and a write on that drive then stores nothing and fails like a
// full disk (ERROR_DISK_FULL): the free space is not known, so none is
// given out, rather than a drive taking more than it holds.
// Not for use above the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tvm::win::detail {

// The capacity file of a drive folder (computers/<NAME>/drives/<L>).
std::filesystem::path capacityFileOf(const std::filesystem::path& driveFolder);

// The capacity of a drive folder, or nothing when it has none (no capacity
// file, or one that does not hold a plain decimal number). The file is read
// without blocking and within 64 bytes: a FIFO, a device, a link out of the
// world or a larger file holds no number.
std::optional<uint64_t> driveCapacity(const std::filesystem::path& driveFolder);

// Bytes the files of a drive folder take, subfolders included (links are not
// followed); nothing when they cannot all be counted (see above).
std::optional<uint64_t> countDriveBytes(const std::filesystem::path& driveFolder);
// The same, throwing WorldError when they cannot all be counted (tests).
uint64_t driveBytesUsed(const std::filesystem::path& driveFolder);

// How many of `count` bytes about to be written through the host descriptor
// fd fit on its drive: `count` when the file lies outside the session's world
// or on a drive without a capacity.
//
// Within a FolderIndexScope a drive's capacity file is read, and its bytes
// in use counted, at its first write in the scope; from then on the count
// follows the platform's own changes: the bytes each write is given (counted
// as written, even when the write then fails), and the notes below. Changes
// made from outside the platform meanwhile (a file added, grown or removed,
// a capacity file made or changed) are seen by the next scope, which counts
// again. Outside a scope the drive is counted for every write. Whether the
// world has any capacity file at all is kept from scope to scope while the
// folders that tell show no change.
// `at`: the offset the bytes go to, when the caller writes at an offset of
// its own (pwrite); -1: the descriptor's position (its end for O_APPEND).
size_t roomOnDrive(int fd, size_t count, int64_t at = -1);

// Whether any drive of the session's world may have a capacity: within a
// FolderIndexScope as the scope found it at its start, else as the world's
// folders tell now. True without a session.
bool anyDriveCapacity();

// The platform is about to give the file open at fd the size `newSize`
// (ftruncate, or a file emptied before it is removed). Call right before.
void noteResizing(int fd, uint64_t newSize);
// The platform deleted a file of `bytes` bytes at host path `file`. Call
// once the delete is done.
void noteBytesFreed(const std::filesystem::path& file, uint64_t bytes);
// The platform renamed `from` to `to`: between two drives (a folder, maybe)
// both drives are counted again at their next write.
void noteMoved(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tvm::win::detail
