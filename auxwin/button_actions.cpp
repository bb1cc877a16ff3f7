/*
 * Carries out the button actions on top of the deploy and platform layers, keeping no state. No
 * function reports failure to its caller.
 */
#include "auxwin/button_actions.h"

#include "deploy/medium.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/programs.h"

namespace tvm::auxwin {

using platform::MessageDlg;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;

// Nothing is inserted before "BD", so MediumFolder() must end with a backslash: "C:\SETUP\" gives
// "C:\SETUP\BD\Disk1\".
std::string DossierSetupBD() { return deploy::MediumFolder() + "BD\\Disk1\\"; }

void LancementSetupBD() {
    const std::string folder = DossierSetupBD();
    // No limit on attempts: any answer but Retry ends the loop.
    while (deploy::LancementSetup(folder) == deploy::SetupStart::Retry) {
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
