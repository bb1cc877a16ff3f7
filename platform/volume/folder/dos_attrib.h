// The DOS attributes as an SMB server (Samba with "store dos attributes")
// keeps them beside a file: the extended attribute user.DOSATTRIB, so that
// the folder view of a drive and the same drive served over SMB agree.
//
// Layout written and read (little-endian, 24 bytes):
//   0       an empty text (one NUL byte; older writers put "0x20" there)
//   1       padding to 2 bytes
//   2..3    version, 5
//   4..5    the same number again (which variant of the record follows)
//   6..7    padding to 4 bytes
//   8..11   valid fields: 0x1 the attributes, 0x10 the creation time
//   12..15  the attributes (FILE_ATTRIBUTE_* bits)
//   16..23  creation time (Windows FILETIME), when valid
// Records of another version are read through their text part when it
// holds "0xNN"; otherwise they are not understood (nullopt).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tvm::win::detail {

inline constexpr const char* kDosAttribXattr = "user.DOSATTRIB";

// The attributes a record holds; nullopt when it holds none we understand.
std::optional<uint32_t> decodeDosAttrib(const std::string& record);
// A version-5 record with `attributes`; the creation time of `previous`
// (a record already there, perhaps empty) is kept when it has one.
std::string encodeDosAttrib(uint32_t attributes, const std::string& previous);

// The same on a host path (already resolved beneath the world's root).
std::optional<uint32_t> readDosAttrib(const char* hostPath);
// False with errno when the record cannot be written (ENOTSUP: no
// extended attributes on that file system).
bool writeDosAttrib(const char* hostPath, uint32_t attributes);

}  // namespace tvm::win::detail
