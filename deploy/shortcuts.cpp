/*
 * Registers the uninstall command and turns the suite's dormant shortcuts into live ones, except
 * the server's, which is deleted together with its program. The shortcuts must already be on the
 * disk when ActivationRaccourcis runs, since a missing one is passed over.
 */
#include "deploy/shortcuts.h"

#include "platform/files.h"
#include "platform/registry.h"

namespace tvm::deploy {

void InscriptionDesinstallation() {
    platform::Registry reg;
    if (reg.OpenKey(kUninstallKey, true)) {
        reg.WriteString("DisplayName", kUninstallDisplayName);
        reg.WriteString("UninstallString", kUninstallString);
    }
    reg.CloseKey();
}

void ActivationRaccourcis(const std::string& windowsDir) {
    const std::string folder = windowsDir + "\\Menu D\xE9marrer\\Programmes\\Tavelmo\\";
    for (const char* name :
         {"Tavelmo", "TVMServeur", "D\xE9sinstallation TVM", "Utilitaire d'installation", "Utilitaire fichiers"}) {
        const std::string dormant = folder + name + ".ln0";
        if (!win::FileExists(dormant)) continue;
        if (std::string(name) == "TVMServeur") {
            // Reached only when the dormant shortcut exists; without it the server program stays.
            win::DeleteFile(dormant);
            win::DeleteFile("c:\\tavelmo\\bin\\tvmserver.exe");
        } else {
            win::MoveFile(dormant, folder + name + ".lnk");
        }
    }
}

}  // namespace tvm::deploy
