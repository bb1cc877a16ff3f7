// Expansion of a package file: the catalogue and every member written to its
// destination with its date and attributes.
#pragma once

#include <string>

namespace tvm::package {

// Expands the package at `packagePath` (a Windows path of the running
// computer). `installDir` becomes EngineFolders().InstallDir as given.
// Returns false when no file exists at packagePath (the working folder has
// been created all the same). Throws ConvertError (header, PackedSize or
// Attributes not a number), InOutError (package or working files),
// FileOpenError/FileCreateError, DecompressionError (damaged catalogue).
// A member that cannot be written is passed over.
bool ExpandPackage(const std::string& packagePath, const std::string& installDir);

// Maps each stored header digit back to the digit it stands for. Throws
// ConvertError for a character that is not a decimal digit.
std::string DecodeHeaderDigits(const std::string& stored);

// The engine's working folder, EngineFolders().WindowsDir + "\tmp", as set by
// the last expansion.
const std::string& WorkDir();

// Working file that receives the catalogue's zlib stream.
inline constexpr char kCatalogueStreamFile[] = "c:\\catalogue0.dat";

}  // namespace tvm::package
