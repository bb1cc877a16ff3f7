// The check of the main package before its expansion, and the local copy
// through which an NT-family Windows expands a package.
#pragma once

#include <functional>
#include <string>

namespace tvm::package {

// The verdict on a main package. `accepted`: it ends with the trailer "654".
// `incompatibleWith`: the product name of an NT-family Windows, upper-cased,
// with which the suite is not compatible (empty elsewhere).
struct PackageVerdict {
    bool accepted = false;
    std::string incompatibleWith;
    explicit operator bool() const { return accepted; }
};

inline constexpr char kMsgNonCompatible[] = "Tavelmo n'est pas compatible avec :";

// Examines the package's last bytes, false on any error. The examined file
// has its attributes cleared. On an NT-family Windows the warning
// (kMsgNonCompatible followed by the product name) is shown first and
// closeMainWindow called, so that the program ends once the running
// pre-installation has finished; then a local copy on drive C is examined
// instead of the package and deleted again. packagePath holds the caller's
// path on return.
PackageVerdict CheckPackage(std::string& packagePath, const std::function<void()>& closeMainWindow = {});

// On an NT-family Windows copies the package to "c:\TVM" + its file name and
// returns that path; elsewhere returns packagePath.
std::string LocalPackageCopy(const std::string& packagePath);

// "c:\TVM" immediately followed by the package's file name.
std::string LocalCopyPath(const std::string& packagePath);

}  // namespace tvm::package
