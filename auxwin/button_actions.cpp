/*
 * Runs the work behind the auxiliary buttons by calling the platform layer, asking first or on
 * failure through message boxes; LancementSetupBD takes its path from DossierSetupBD, and the
 * functions keep no state.
 */
#include "auxwin/button_actions.h"

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/programs.h"
#include "platform/session.h"

namespace tvm::auxwin {

using platform::MessageDlg;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;

std::string DossierSetupBD() {
    std::string folder = platform::session().currentDirectory();
    // A drive root ("A:\") already ends with its backslash.
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder + "BD\\Disk1\\";
}

void LancementSetupBD() {
    const std::string folder = DossierSetupBD();
    // WinExec gives 2 for a file not found; only then is the user asked. Another result, a start
    // or a different error, ends the loop without a message.
    while (win::WinExec(folder + "SETUP.EXE", win::SW_SHOW) == 2) {
        if (MessageDlg(folder + kMsgSetupNonTrouve, MsgKind::Error, MsgButtons::YesNo) != MsgResult::Yes) return;
    }
}

void CopiePrepCSurDisquette() {
    if (MessageDlg(kMsgInserezDisquette, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes) return;
    for (const char* name : {"PrepC.exe", "Ouvert.reg"}) {
        if (!win::CopyFile(name, std::string("a:\\") + name, false))
            MessageDlg(kMsgErreurCopieDisquette, MsgKind::Error, MsgButtons::Ok);
    }
}

void DeconnexionSession() { win::ExitWindowsEx(win::EWX_LOGOFF, 0); }

}  // namespace tvm::auxwin
