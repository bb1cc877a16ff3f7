// The check of the main package before its expansion, and the local copy
// through which an NT-family Windows expands a package.
#pragma once

#include <functional>
#include <string>

namespace tvm::package {

// True when the package ends with the trailer "654"; false otherwise or on any
// error. The examined file has its attributes cleared. On an NT-family Windows
// warns that the suite is not compatible, asks the main window to close, and
// examines a local copy on drive C that is deleted again. packagePath holds
// the caller's path on return.
bool CheckPackage(std::string& packagePath);

// On an NT-family Windows copies the package to "c:\TVM" + its file name and
// returns that path; elsewhere returns packagePath.
std::string LocalPackageCopy(const std::string& packagePath);

// "c:\TVM" immediately followed by the package's file name.
std::string LocalCopyPath(const std::string& packagePath);

// Closes the application's main window; the shell installs it, the default
// does nothing. The window closes once the running handler has returned.
void SetMainWindowCloser(std::function<void()> closer);

}  // namespace tvm::package
