#include "shell/startup_checks.h"

#include <string>

#include "deploy/shortcuts.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "site/site_identity.h"
#include "tvm_version.h"

namespace tvm::shell {

using platform::MessageDlg;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;

bool VersionPlusAncienne(std::string_view ours, std::string_view installed) {
    const size_t n = std::min(ours.size(), installed.size());
    for (size_t i = 0; i < n; ++i) {
        // Plain char may be signed, and \xE9 would then sort below '1' instead of above it.
        const auto a = static_cast<unsigned char>(ours[i]);
        const auto b = static_cast<unsigned char>(installed[i]);
        if (a != b) return a < b;
    }
    return ours.size() < installed.size();
}

bool DetectionInstallation(const std::string& versionInstallateur) {
    platform::Registry reg;
    if (!reg.KeyExists(site::kTavelmoKey)) return false;
    reg.OpenKeyReadOnly(site::kTavelmoKey);
    if (!reg.ValueExists(site::kValueVersionNumber)) return false;
    // A record without the program is the trace of a site form saved without
    // installing: nothing is installed.
    if (!win::FileExists("c:\\tavelmo\\bin\\tvm.exe")) return false;
    MessageDlg(kMsgDejaInstalle, MsgKind::Warning, MsgButtons::Ok);
    // Read after the first box, so a value that cannot be read as a string fails once that box has
    // been seen.
    const std::string installed = reg.ReadString(site::kValueVersionNumber);
    // "2.0" has 3 characters and ends here, never compared.
    if (installed.size() < 7) return false;
    if (!VersionPlusAncienne(versionInstallateur, installed)) return false;
    return MessageDlg(kMsgVersionPlusRecente, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes;
}

void SuppressionDesinstallation() {
    platform::Registry reg;
    if (reg.KeyExists(deploy::kUninstallKey)) reg.DeleteKey(deploy::kUninstallKey);
}

void SuppressionLLTxt() {
    if (win::FileExists("C:\\LL.TXT")) win::DeleteFile("C:\\LL.TXT");
}

bool TvmPresent() { return win::FileExists("c:\\Tavelmo\\bin\\TVM.exe"); }

const char* const* NoticeLegale() {
    // Static because the list keeps the pointer from c_str(), which must outlive the call.
    static const std::string version = std::string("Version ") + kInstallerVersion + " du programme d'installation.";
    static const char* const lines[] = {
        "Tavelmo\xAE - Logiciel d'administration r\xE9seau pour les \xE9tablissements scolaires.",
        version.c_str(),
        "",
        "Ce logiciel est prot\xE9g\xE9 par le droit d'auteur. Sa reproduction ou sa diffusion, m\xEAme "
        "partielle, sans l'accord de son auteur est interdite.",
        "Son utilisation vaut acceptation de la licence fournie avec le logiciel.",
        "",
        "Contact et assistance : contact@tavelmo.fr - http://www.tavelmo.fr",
        nullptr,
    };
    return lines;
}

}  // namespace tvm::shell
