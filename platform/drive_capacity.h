// The size of a simulated drive. A drive is unbounded unless its computer's
// folder holds, beside the drive's folder, a file "<L>.capacity" with a
// decimal number of bytes (drives/C.capacity for drive C:). The bytes in use
// are the sizes of the drive's files added up, so a write that would go past
// the capacity stores only what fits and then fails like a full disk.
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
// file, or one that does not hold a plain decimal number).
std::optional<uint64_t> driveCapacity(const std::filesystem::path& driveFolder);

// Bytes the files of a drive folder take, subfolders included.
uint64_t driveBytesUsed(const std::filesystem::path& driveFolder);

// How many of `count` bytes about to be written through the host descriptor
// fd fit on its drive: `count` when the file lies outside the session's world
// or on a drive without a capacity. Within a FolderIndexScope the capacity
// files are read at the first write and kept for the scope (a file made or
// changed meanwhile counts from the next scope on); the bytes in use are
// counted for every write. Whether the world has any capacity file at all
// is kept from scope to scope while the folders that tell show no change.
size_t roomOnDrive(int fd, size_t count);

}  // namespace tvm::win::detail
