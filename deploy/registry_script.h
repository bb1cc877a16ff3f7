// The suite's registry settings, twice: as the REGEDIT4 script c:\TVMREG.~RE
// that the installed suite reads, and written directly into this computer's
// registry.
#pragma once

#include <functional>
#include <string>

#include "site/site_identity.h"

namespace tvm::deploy {

inline constexpr char kRegistryScriptPath[] = "c:\\TVMREG.~RE";

// Today's date in the short date format of the user's locale (the locale of
// LC_ALL, LC_TIME or LANG, read at each call); dd/mm/yyyy, as a French
// Windows writes it, when no locale is set.
std::string ShortDateToday();

struct RegistryRecord {
    bool monoPoste = false;
    site::SiteIdentity identity;  // the site form's texts as they stand
    std::string version;          // VersionInstallateur
    // Called at each use of the date: a run over midnight gives the date of each write.
    std::function<std::string()> date = ShortDateToday;
};

// The script's text: 24 lines in single-workstation mode, 27 with the Run
// key in network mode; values as they stand, backslashes and quotes unescaped.
std::string RegistryScriptText(const RegistryRecord& record);

// Writes c:\TVMREG.~RE whole. Throws InOutError when the file cannot be
// created or written; what was written stays.
void EcritureScriptRegistre(const RegistryRecord& record);

// SOFTWARE\Tavelmo (twelve values) then SOFTWARE\Tavelmo\Version (two), each
// key created when missing. A key that cannot be opened is passed over with
// its values; a value that cannot be set throws RegistryError.
void EcritureRegistre(const RegistryRecord& record);

}  // namespace tvm::deploy
