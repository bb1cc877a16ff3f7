// What the installer window's creation looks at on this computer, apart
// from the window itself.
#pragma once

#include <string>
#include <string_view>

namespace tvm::shell {

// Byte-string order: the first differing byte decides (as unsigned), and a
// string that is the beginning of the other is the smaller.
bool VersionPlusAncienne(std::string_view ours, std::string_view installed);

// Detects an installed suite. Shows "Tavelmo est déjà installé sur cet
// ordinateur !" when the record has a VersionNumber and the main program is
// there, then asks about a newer installed version. True when the user
// answered No to that question (the installer is to close).
bool DetectionInstallation(const std::string& versionInstallateur);

// The uninstall entry is rewritten by a single-workstation installation;
// removed at every start, a failure is passed over.
void SuppressionDesinstallation();

// Leftover of older versions; removed when present, failures passed over.
void SuppressionLLTxt();

// The suite's main program is present on this computer.
bool TvmPresent();

// The notice shown under the instructions once the site form is saved.
const char* const* NoticeLegale();  // null-terminated list of CP1252 lines

inline constexpr const char* kMsgDejaInstalle = "Tavelmo est d\xE9j\xE0 install\xE9 sur cet ordinateur !";
inline constexpr const char* kMsgVersionPlusRecente =
    "Le Programme a d\xE9tect\xE9 une version de Tavelmo plus r\xE9"
    "cente sur votre syst\xE8me. Voulez-vous la "
    "remplacer ?";
inline constexpr const char* kTvmDetecte = "Tavelmo a \xE9t\xE9 d\xE9tect\xE9.";

}  // namespace tvm::shell
