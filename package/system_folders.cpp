#include "package/system_folders.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace tvm::package {

namespace {

char upperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr const char* kComputerNameKey = "\\system\\currentcontrolset\\control\\computername\\computername";
constexpr const char* kCurrentVersionKey = "\\SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion";
constexpr const char* kSetupKey = "\\SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion\\setup";
constexpr const char* kNtCurrentVersionKey = "\\SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion";

// Reads one value of the open key, upper-cased, into `field`; an absent value
// leaves the field as it was. A value of another type than a string throws.
void readInto(platform::Registry& reg, const char* name, std::string& field) {
    if (reg.ValueExists(name)) field = upperAscii(reg.ReadString(name));
}

}  // namespace

void ReadSystemFolders(SystemFolders& folders, FolderVariant variant) {
    const bool startup = variant == FolderVariant::Startup;
    // Read once for all the values of the call: a look at the file for each
    // value would cost more than the lookups.
    platform::Registry reg(platform::Registry::ReadOnce{});

    if (startup && reg.OpenKeyReadOnly(kComputerNameKey)) {
        readInto(reg, "ComputerName", folders.ComputerName);
    }

    std::string productName;
    if (reg.OpenKeyReadOnly(kCurrentVersionKey)) {
        if (startup) readInto(reg, "productname", productName);
        readInto(reg, "SystemRoot", folders.WindowsDir);
        readInto(reg, "CommonFilesDir", folders.CommonFilesDir);
        readInto(reg, "Programfilesdir", folders.ProgramFilesDir);
    }

    // WinDir is read after SystemRoot so that it wins when both exist.
    if (reg.OpenKeyReadOnly(kSetupKey)) {
        readInto(reg, "SysDir", folders.SystemDir);
        readInto(reg, "WinDir", folders.WindowsDir);
        readInto(reg, "BootDir", folders.BootDrive);
    }

    // No product name under the 9x key means an NT-family Windows: the
    // start-up set then falls back on the NT system root.
    if (startup && productName.empty()) {
        folders.WindowsDir = "C:\\WINDOWS";
        folders.SystemDir = "C:\\WINDOWS\\SYSTEM";
        if (reg.OpenKeyReadOnly(kNtCurrentVersionKey)) {
            if (reg.ValueExists("SystemRoot")) {
                folders.WindowsDir = upperAscii(reg.ReadString("SystemRoot"));
                folders.SystemDir = folders.WindowsDir + "\\SYSTEM";
            }
        }
    }

    folders.FontsDir = folders.WindowsDir + "\\FONTS";
    if (!folders.BootDrive.empty() && folders.BootDrive.back() == '\\') folders.BootDrive.pop_back();
    folders.TvmDir = "C:\\Tavelmo";
    folders.TvmSharedDir = "C:\\Tavelmo\\Shared";
}

SystemFolders& StartupFolders() {
    static SystemFolders folders;
    return folders;
}

SystemFolders& EngineFolders() {
    static SystemFolders folders;
    return folders;
}

std::string ExpandMacros(const std::string& path) {
    SystemFolders& f = EngineFolders();
    const size_t close = path.find('>');

    if (close == std::string::npos) {
        const size_t sep = path.find_last_of("\\:");
        const std::string folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
        if (f.InstallDir.empty() || (!folder.empty() && win::DirectoryExists(folder))) return path;
        if (f.InstallDir.back() == '\\') f.InstallDir.pop_back();
        if (!path.empty() && path.front() == '\\') return f.InstallDir + path;
        return f.InstallDir + "\\" + path;
    }

    // The head, up to the first ">", names a macro in any letter case; a
    // head that names none stays, upper-cased. Compared and copied in place:
    // every member's path goes through here.
    const std::string_view head(path.data(), close + 1);
    const std::array<std::pair<std::string_view, const std::string*>, 9> macros = {{
        {"<WINDIR>", &f.WindowsDir},
        {"<WINSYSDIR>", &f.SystemDir},
        {"<WINDISK>", &f.BootDrive},
        {"<PROGRAMFILESDIR>", &f.ProgramFilesDir},
        {"<COMMONFILESDIR>", &f.CommonFilesDir},
        {"<FONTDIR>", &f.FontsDir},
        {"<TVMDIR>", &f.TvmDir},
        {"<INSTALLDIR>", &f.InstallDir},
        {"<TVMSHAREDDIR>", &f.TvmSharedDir},
    }};
    const std::string* folder = nullptr;
    for (const auto& [macro, value] : macros) {
        if (macro.size() == head.size() &&
            std::equal(head.begin(), head.end(), macro.begin(), [](char h, char m) { return upperChar(h) == m; })) {
            folder = value;
            break;
        }
    }
    // Then the path less, from the first "<", as many characters as the
    // 1-based position of the first ">": exactly the head when the path
    // begins with "<".
    const size_t open = path.find('<');
    const size_t cut = open == std::string::npos ? 0 : std::min(close + 1, path.size() - open);
    std::string out;
    out.reserve((folder ? folder->size() : head.size()) + path.size() - cut);
    if (folder) {
        out = *folder;
    } else {
        for (const char c : head) out += upperChar(c);
    }
    if (open == std::string::npos) {
        out += path;
    } else {
        out.append(path, 0, open);
        out.append(path, open + cut, std::string::npos);
    }
    return out;
}

}  // namespace tvm::package
