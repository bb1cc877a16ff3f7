#include "deploy/medium.h"

#include "platform/messages.h"
#include "platform/programs.h"
#include "platform/session.h"

namespace tvm::deploy {

std::string MediumFolder() {
    std::string folder = platform::session().currentDirectory();
    // A drive root ("A:\") already ends with its backslash.
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

SetupStart LancementSetup(const std::string& folder) {
    // 2 is WinExec's "file not found", the only answer looked at.
    if (win::WinExec(folder + "SETUP.EXE", win::SW_SHOW) != 2) return SetupStart::Started;
    const platform::MsgResult answer =
        platform::MessageDlg(folder + kMsgSetupNonTrouve, platform::MsgKind::Error, platform::MsgButtons::YesNo);
    return answer == platform::MsgResult::Yes ? SetupStart::Retry : SetupStart::GiveUp;
}

}  // namespace tvm::deploy
