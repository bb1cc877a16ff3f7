// The network installation: the start-up batch file in the start-up folders
// of the computers and of the ticked computers' user profiles, then the
// suite's own network installer.
#pragma once

#include <functional>
#include <string>

#include "network/computer_list.h"

namespace tvm::deploy {

inline constexpr char kInitTvmBat[] = "c:\\INITTVM.BAT";
inline constexpr char kStartupSubfolder[] = "\\Menu D\xE9marrer\\Programmes\\D\xE9marrage";
inline constexpr char kNetworkInstaller[] = "c:\\Tavelmo\\bin\\TVMINST.EXE";

inline constexpr char kMsgPreinstallationPasTerminee[] =
    "La pr\xE9-installation n'est pas encore termin\xE9"
    "e. Veuillez essayer dans un instant.";
inline constexpr char kMsgInstallateurReseauAbsent[] =
    "L'installateur r\xE9seau de Tavelmo n'a pas \xE9t\xE9 trouv\xE9 !";

// c:\INITTVM.BAT: 19 lines in network mode, 17 without the server program.
std::string InitTvmBatText(bool monoPoste);

// The Windows folder used for every computer: this computer's "SystemRoot",
// upper-cased ("c:\windows" when it cannot be read); on an NT-family Windows
// "C:\WINDOWS" or the Windows NT "SystemRoot".
std::string NetworkWindowsFolder();

struct NetworkInstallInput {
    bool monoPoste = false;
    bool preInstallationFaite = false;
    network::ComputerSelection selection;
    std::string computerName;  // this computer, upper case (start-up folders)
};

enum class NetworkInstallEnd {
    NotReady,  // the pre-installation has not run: only a message
    Done,      // the installer was started (or reported missing) and the window closed
};

// The whole network installation. closeWithoutAsking closes the installer
// window without the quit confirmation.
NetworkInstallEnd InstallationReseau(const NetworkInstallInput& input, const std::function<void()>& closeWithoutAsking);

}  // namespace tvm::deploy
