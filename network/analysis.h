// The analysis command ("Analyse"): which branch it takes, the files of an
// earlier analysis, and the separate "net view" process.
#pragma once

#include <string>

namespace tvm::network {

inline constexpr const char* kNetViewCommand = "command.com /C net view >>c:\\liste.dat";

// "productname" of \SOFTWARE\MICROSOFT\Windows\CurrentVersion, upper-cased
// (ASCII); empty when the key, the value or its reading fails.
std::string productName();

// Windows ME, and a computer whose product name cannot be read, need the
// walk of the neighbourhood besides "net view".
bool needsEnumeration(const std::string& upperProductName);

// Deletes the file when it exists; a file that cannot be deleted stays.
void deleteIfExists(const std::string& path);

// Starts "net view" into c:\liste.dat, hidden, without waiting for it.
void startNetView();

}  // namespace tvm::network
