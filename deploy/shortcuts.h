// What a single-workstation installation leaves for Windows: the uninstall
// entry and the suite's Start-menu shortcuts, which the package brings in a
// dormant form (".ln0") that Windows does not show.
#pragma once

#include <string>

namespace tvm::deploy {

// Written here by a single-workstation installation; every start of the
// installer removes it.
inline constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo";
inline constexpr char kUninstallDisplayName[] = "Tavelmo R\xE9seau";
inline constexpr char kUninstallString[] = "\"c:\\tavelmo\\bin\\TVMINST\" \"/uninstall\" \"c:\\tavelmo\\tvminst.dat\"";

// Writes DisplayName and UninstallString under the uninstall key; nothing when
// the key cannot be opened. A value that cannot be set throws RegistryError.
void InscriptionDesinstallation();

// Under windowsDir + "\Menu Démarrer\Programmes\Tavelmo\": renames the ".ln0"
// of "Tavelmo", "Désinstallation TVM", "Utilitaire d'installation" and
// "Utilitaire fichiers" to ".lnk" (an existing ".lnk" is kept, and the ".ln0"
// with it); for "TVMServeur" deletes the ".ln0" and c:\tavelmo\bin\tvmserver.exe.
// Every failure is silent.
void ActivationRaccourcis(const std::string& windowsDir);

}  // namespace tvm::deploy
