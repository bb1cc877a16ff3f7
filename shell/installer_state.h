// The installer-wide values: one set for the whole run, read and written by
// the handlers of the installer window. Header-only so that any part of the
// installer can reach it.
#pragma once

#include <string>

#include "tvm_version.h"

namespace tvm::shell {

struct InstallerState {
    bool FermetureAutorisee = false;                      // the installer window may close without asking
    bool ModeMonoPoste = false;                           // single-workstation installation chosen
    bool PreInstallationFaite = false;                    // the pre-installation found the main package
    bool PremiereActivation = true;                       // the site form still waits for its registry prefill
    std::string VersionInstallateur = kInstallerVersion;  // recorded as VersionNumber
};

inline InstallerState& Installer() {
    static InstallerState state;
    return state;
}

}  // namespace tvm::shell
