// What the installer reads of Windows itself (its product name, its
// folder): a string value of HKEY_LOCAL_MACHINE, upper-cased.
#pragma once

#include <optional>
#include <string>

namespace tvm::platform {

inline constexpr char kCurrentVersionKey[] = "\\SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion";
inline constexpr char kNtCurrentVersionKey[] = "\\SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion";

// The value upper-cased (ASCII letters); nullopt when the key does not open
// for reading or has no such value. A value that is not a string, or a
// registry that cannot be read, throws.
std::optional<std::string> ReadUpperString(const std::string& key, const std::string& value);

// The same, empty also whenever reading fails.
std::string UpperStringOrEmpty(const std::string& key, const std::string& value);

}  // namespace tvm::platform
