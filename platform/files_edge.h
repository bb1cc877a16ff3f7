// The files layer's edge (files.cpp, file.cpp, find.cpp): a path becomes a
// place on a volume, and what a volume answers becomes a Windows code and a
// journal line here, once. Not for use above the platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/volume/volume.h"

namespace tvm::win::detail {

inline bool fail(uint32_t code) {
    SetLastError(code);
    return false;
}

// The Windows code of a volume's answer. `ioFault`: what a failed read or
// write means for the call (ERROR_READ_FAULT, ERROR_WRITE_FAULT...).
uint32_t windowsCode(volume::Status status, uint32_t ioFault = ERROR_WRITE_FAULT);
// Sets the last error from a volume's answer; false.
bool failWith(volume::Status status, uint32_t ioFault = ERROR_WRITE_FAULT);

// The place a path names: on a share served over SMB, else in the folder
// view. Null with the last error set when the path does not resolve.
std::unique_ptr<volume::Place> placeOf(const std::string& path);

// A change, in the journal of the computer that owns the place (and to the
// test hook, see setActHook).
void journalAct(const volume::Place& place, const char* action, const std::string& detail);

}  // namespace tvm::win::detail
