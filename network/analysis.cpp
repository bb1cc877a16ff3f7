/*
 * Thin wrappers over the registry, file and process calls, keeping no state; needsEnumeration
 * compares exactly, so it counts on the upper-casing done by productName.
 */
#include "network/analysis.h"

#include "platform/files.h"
#include "platform/programs.h"
#include "platform/registry_upper.h"

namespace tvm::network {

std::string productName() { return platform::UpperStringOrEmpty(platform::kCurrentVersionKey, "productname"); }

bool needsEnumeration(const std::string& upperProductName) {
    return upperProductName.empty() || upperProductName == "MICROSOFT WINDOWS ME";
}

void deleteIfExists(const std::string& path) {
    if (win::FileExists(path)) win::DeleteFile(path);
}

void startNetView() { win::WinExec(kNetViewCommand, win::SW_HIDE); }

}  // namespace tvm::network
