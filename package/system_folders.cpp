#include "package/system_folders.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "platform/files.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/text.h"

namespace tvm::package {

namespace {

constexpr const char* kComputerNameKey = "\\system\\currentcontrolset\\control\\computername\\computername";
constexpr const char* kCurrentVersionKey = "\\SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion";
constexpr const char* kSetupKey = "\\SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion\\setup";
constexpr const char* kNtCurrentVersionKey = "\\SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion";

// The running computer's hive, read once for all the values of one call: a
// look at the file for each value would cost more than the lookups.
class HiveView {
public:
    HiveView()
        : hive_(platform::RegistryFile(platform::session().world().registryFile(platform::session().computerName()),
                                       platform::session().world().root())
                    .read()) {}
    // Opens `key` for the reads that follow; false (and no key open) when absent.
    bool open(const char* key) {
        key_ = hive_->keyView(key);
        return static_cast<bool>(key_);
    }
    // As the registry object reads it: REG_SZ and REG_EXPAND_SZ up to their
    // first NUL; another type raises RegistryError::wrongType. Nothing for
    // an absent value.
    std::optional<std::string> string(const char* name) const {
        const platform::RegValue* v = key_.value(name);
        if (!v) return std::nullopt;
        if (v->type != platform::RegType::Sz && v->type != platform::RegType::ExpandSz)
            throw RegistryError::wrongType(name);
        return v->data.substr(0, v->data.find('\0'));
    }

private:
    std::shared_ptr<const platform::RegistryHive> hive_;
    platform::RegistryHive::KeyView key_;
};

// Reads one value of the open key, upper-cased, into `field`; an absent value
// leaves the field as it was. A value of another type than a string throws.
void readInto(const HiveView& reg, const char* name, std::string& field) {
    if (auto v = reg.string(name)) field = upperAscii(*v);
}

}  // namespace

void ReadSystemFolders(SystemFolders& folders, FolderVariant variant) {
    const bool startup = variant == FolderVariant::Startup;
    HiveView reg;

    if (startup && reg.open(kComputerNameKey)) {
        readInto(reg, "ComputerName", folders.ComputerName);
    }

    std::string productName;
    if (reg.open(kCurrentVersionKey)) {
        if (startup) readInto(reg, "productname", productName);
        readInto(reg, "SystemRoot", folders.WindowsDir);
        readInto(reg, "CommonFilesDir", folders.CommonFilesDir);
        readInto(reg, "Programfilesdir", folders.ProgramFilesDir);
    }

    // WinDir is read after SystemRoot so that it wins when both exist.
    if (reg.open(kSetupKey)) {
        readInto(reg, "SysDir", folders.SystemDir);
        readInto(reg, "WinDir", folders.WindowsDir);
        readInto(reg, "BootDir", folders.BootDrive);
    }

    // No product name under the 9x key means an NT-family Windows: the
    // start-up set then falls back on the NT system root.
    if (startup && productName.empty()) {
        folders.WindowsDir = "C:\\WINDOWS";
        folders.SystemDir = "C:\\WINDOWS\\SYSTEM";
        if (reg.open(kNtCurrentVersionKey)) {
            if (const auto root = reg.string("SystemRoot")) {
                folders.WindowsDir = upperAscii(*root);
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

    std::string head = upperAscii(path.substr(0, close + 1));
    // Removes, from the first "<", as many characters as the 1-based position
    // of the first ">": exactly the head when the path begins with "<".
    std::string rest = path;
    const size_t open = path.find('<');
    if (open != std::string::npos) rest.erase(open, close + 1);

    const std::array<std::pair<const char*, const std::string*>, 9> macros = {{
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
    for (const auto& [macro, folder] : macros) {
        if (head == macro) {
            head = *folder;
            break;
        }
    }
    return head + rest;
}

}  // namespace tvm::package
