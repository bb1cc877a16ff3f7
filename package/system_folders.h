// The folders the path macros stand for, read from the registry, and the
// expansion of a catalogue path.
#pragma once

#include <string>

namespace tvm::package {

struct SystemFolders {
    std::string WindowsDir;       // <WINDIR>
    std::string SystemDir;        // <WINSYSDIR>
    std::string BootDrive;        // <WINDISK>
    std::string ProgramFilesDir;  // <PROGRAMFILESDIR>
    std::string CommonFilesDir;   // <COMMONFILESDIR>
    std::string FontsDir;         // <FONTDIR>
    std::string TvmDir;           // <TVMDIR>
    std::string InstallDir;       // <INSTALLDIR>
    std::string TvmSharedDir;     // <TVMSHAREDDIR>
    std::string ComputerName;     // start-up set only
};

enum class FolderVariant { Startup, Engine };

// Fills `folders` in place from HKLM of the running computer. A non-string
// value of a looked-up name raises RegistryError (wrong type).
void ReadSystemFolders(SystemFolders& folders, FolderVariant variant);

// The two process-wide sets.
SystemFolders& StartupFolders();
SystemFolders& EngineFolders();

// Expands a leading macro with EngineFolders(), or resolves a plain path
// against EngineFolders().InstallDir.
std::string ExpandMacros(const std::string& path);

}  // namespace tvm::package
