/*
 * Reads the registry's product name to decide whether the neighbourhood must be walked, and holds
 * two side jobs of an analysis: deleting old files and starting "net view".
 */
#include "network/analysis.h"

#include <exception>

#include "platform/files.h"
#include "platform/programs.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace tvm::network {

std::string productName() {
    try {
        platform::Registry registry;
        if (!registry.OpenKeyReadOnly("\\SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion")) return "";
        if (!registry.ValueExists("productname")) return "";
        return upperAscii(registry.ReadString("productname"));
    } catch (const std::exception&) {
        // A value that is not a string, or a registry that cannot be read.
        return "";
    }
}

bool needsEnumeration(const std::string& upperProductName) {
    return upperProductName.empty() || upperProductName == "MICROSOFT WINDOWS ME";
}

void deleteIfExists(const std::string& path) {
    if (win::FileExists(path)) win::DeleteFile(path);
}

// The command appends with >>, so lines of an earlier c:\liste.dat would stay in front of the new
// ones unless that file is deleted first.
void startNetView() { win::WinExec(kNetViewCommand, win::SW_HIDE); }

}  // namespace tvm::network
