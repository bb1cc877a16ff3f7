// The tools behind the auxiliary buttons: the database-driver set-up of the
// medium, the share tool copied to a floppy, the log-off of the session.
// Relative names resolve against the start folder, which never changes.
#pragma once

#include <string>

namespace tvm::auxwin {

// The folder of the database-driver set-up: start folder + "BD\Disk1\".
std::string DossierSetupBD();

// "Installer BD": starts SETUP.EXE of that folder; while it is missing, asks
// "<folder>setup.exe non trouvé ! Réessayez ?" and tries again on Yes.
void LancementSetupBD();

// Copies PrepC.exe and Ouvert.reg of the start folder to the floppy after
// "Insérez la disquette dans le lecteur a:"; each failed copy says
// "Erreur de copie sur la disquette" and the other copy is still attempted.
void CopiePrepCSurDisquette();

// Asks Windows to end the session (not forced: the program's close query
// has its say). The result is not looked at.
void DeconnexionSession();

inline constexpr const char* kMsgInserezDisquette = "Ins\xE9rez la disquette dans le lecteur a:";
inline constexpr const char* kMsgErreurCopieDisquette = "Erreur de copie sur la disquette";

}  // namespace tvm::auxwin
