// The pre-installation: the workstation files here and on the ticked
// computers, the registry script and record, the search for the package on
// the medium and its expansion into c:\tavelmo, then the end of either mode.
#pragma once

#include <functional>
#include <string>

#include "network/computer_list.h"
#include "site/site_identity.h"

namespace tvm::deploy {

inline constexpr char kInstallFolder[] = "c:\\tavelmo";

inline constexpr char kMsgAucunServeur[] = "Aucun serveur n'a \xE9t\xE9 s\xE9lectionn\xE9.";
inline constexpr char kMsgProblemeRegistres[] = "Probl\xE8me d'installation des registres.";
inline constexpr char kMsgDisquette1[] = "Ins\xE9rez la disquette 1 dans le lecteur a:";
inline constexpr char kMsgInstallationTerminee[] =
    "Installation termin\xE9"
    "e.";
inline constexpr char kMsgEcriturePoste[] =
    "Probl\xE8me d'\xE9"
    "criture sur l'ordinateur ";
inline constexpr char kMsgEcriturePosteFin[] =
    " (c\xE2"
    "ble, partage) !";

// Attempts at a ticked computer's listOrdi.dat before its error box.
inline constexpr int kListAttempts = 4;

struct PreinstallInput {
    bool monoPoste = false;
    network::ComputerSelection selection;  // "MonoPoste" alone in single-workstation mode
    site::SiteIdentity identity;           // the site form's texts as they stand
    std::string version;                   // VersionInstallateur
    std::string computerName;              // this computer, upper case (start-up folders)
    std::string windowsDir;                // its Windows folder (start-up folders)
    std::function<std::string()> date;     // the short date at each use; empty: today's
};

// What only the installer window can do.
struct PreinstallWindow {
    // Asks the window to close through its quit confirmation; true when it closed.
    std::function<bool()> askToClose;
    // Closes the window without the quit confirmation.
    std::function<void()> closeWithoutAsking;
    // The main package was found on the medium (PreInstallationFaite).
    std::function<void()> packageFound;
    // An unsupported Windows: the program is to end once this run has finished.
    std::function<void()> endProgramAfterRun;
    // Empties the instructions box (single-workstation completion).
    std::function<void()> clearInstructions;
    // Network mode finished: the window offers the network installation.
    std::function<void()> offerNetworkInstallation;
};

enum class PreinstallEnd {
    NoServer,      // nothing was done
    WindowClosed,  // the user left at the floppy prompt or the setup retry
    Completed,     // single-workstation installation ended (window closed) or network step offered
};

// Runs the whole sequence. Errors that the sequence does not absorb (c:\clavy.sys
// that cannot be read, created or appended; a registry value that cannot be
// set; an error of the package engine) stop it and reach the caller.
PreinstallEnd PreInstallation(const PreinstallInput& input, const PreinstallWindow& window);

}  // namespace tvm::deploy
