#include "deploy/network_install.h"

#include <exception>
#include <vector>

#include "deploy/medium.h"
#include "deploy/share_copy.h"
#include "deploy/shortcuts.h"
#include "network/analysis.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/programs.h"
#include "platform/registry.h"
#include "platform/registry_upper.h"

namespace tvm::deploy {

namespace {

bool preInstallationDone(bool preInstallationFaite) {
    if (preInstallationFaite) return true;
    try {
        platform::Registry reg;
        if (reg.OpenKey(kUninstallKey, false)) return true;
    } catch (const std::exception&) {
    }
    return win::FileExists(MediumFolder() + "data.dat");
}

// Writing stops silently at the first error: the copies that follow take
// whatever was written.
void writeInitTvmBat(bool monoPoste) {
    try {
        win::File out(kInitTvmBat, win::File::Mode::Create);
        out.write(InitTvmBatText(monoPoste));
        out.close();
    } catch (const std::exception&) {
    }
}

// Goes by the ticks, whereas CopyNetStd is given the names alone. A name with no matching entry in
// ticked counts as unticked, because the two vectors are not brought to the same length here.
void copyToProfiles(const network::ComputerSelection& selection, const std::string& windowsFolder) {
    for (size_t i = 0; i < selection.names.size() && i < network::kMaxComputers; ++i) {
        if (i >= selection.ticked.size() || !selection.ticked[i]) continue;
        const std::string base = "\\\\" + selection.names[i] + ConversionChemin(windowsFolder) + "\\";
        for (const win::FindEntry& entry : win::FindFiles(base + "Profiles\\*.*")) {
            if (!(entry.attributes & win::FILE_ATTRIBUTE_DIRECTORY)) continue;
            const std::string startup = base + "Profiles\\" + entry.name + kStartupSubfolder;
            // A profile without this start-up folder is skipped rather than given one. Passing
            // false lets the copy replace an INITTVM.BAT left by an earlier run, and the result is
            // not looked at.
            if (win::DirectoryExists(startup)) win::CopyFile(kInitTvmBat, startup + "\\INITTVM.BAT", false);
        }
    }
}

}  // namespace

std::string InitTvmBatText(bool monoPoste) {
    const std::string missing = " manquant";
    auto check = [&](const std::string& file) { return "if not exist " + file + " echo " + file + missing; };
    std::vector<std::string> lines = {
        "@echo off",
        "rem fichier de demarrage de Tavelmo",
        "rem initialise Tavelmo",
        "echo Premier demarrage de Tavelmo",
        "C:",
        "echo Analyse de la presence des fichiers sur votre ordinateur",
        check("C:\\Tavelmo\\bin\\GESTA.EXE"),
        check("C:\\Tavelmo\\bin\\TVMINST.EXE"),
        check("C:\\Tavelmo\\bin\\TVM.EXE"),
        check("C:\\Tavelmo\\bin\\Servo.EXE"),
    };
    // Network mode alone adds this check and, further down, the line that starts the server: 10 +
    // 5 + 2 = 17 lines without them, 19 with them.
    if (!monoPoste) lines.push_back(check("C:\\Tavelmo\\bin\\TVMSERVER.EXE"));
    for (const char* file :
         {"C:\\Tavelmo\\Shared\\TVM.DLL", "C:\\Tavelmo\\Shared\\TVMDLG.DLL", "C:\\Tavelmo\\Shared\\TVMDLG1.DLL",
          "C:\\Tavelmo\\Shared\\TVMINST.DLL", "C:\\Tavelmo\\bin\\Verrou.EXE"})
        lines.push_back(check(file));
    if (!monoPoste) lines.push_back("C:\\Tavelmo\\bin\\TVMSERVER.EXE");
    lines.push_back("if not exist C:\\Tavelmo\\bin\\TVMSERVER.EXE echo Erreur d'installation");
    lines.push_back("echo Fin d'analyse.");
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string NetworkWindowsFolder() {
    std::string folder;
    try {
        folder = platform::ReadUpperString(platform::kCurrentVersionKey, "SystemRoot").value_or("");
    } catch (const std::exception&) {
        folder = "c:\\windows";
    }
    if (network::productName().empty()) {
        folder = "C:\\WINDOWS";
        try {
            if (auto root = platform::ReadUpperString(platform::kNtCurrentVersionKey, "SystemRoot")) folder = *root;
        } catch (const std::exception&) {
        }
    }
    return folder;
}

NetworkInstallEnd InstallationReseau(const NetworkInstallInput& input,
                                     const std::function<void()>& closeWithoutAsking) {
    if (!preInstallationDone(input.preInstallationFaite)) {
        platform::MessageDlg(kMsgPreinstallationPasTerminee, platform::MsgKind::Information, platform::MsgButtons::Ok);
        return NetworkInstallEnd::NotReady;
    }
    writeInitTvmBat(input.monoPoste);
    const std::string windowsFolder = NetworkWindowsFolder();
    CopyNetStd(input.selection.names, kInitTvmBat, windowsFolder + kStartupSubfolder + "\\INITTVM.BAT",
               input.computerName);
    copyToProfiles(input.selection, windowsFolder);
    win::DeleteFile(kInitTvmBat);
    // WinExec returns 2 when the file is not found, and only that result removes the two TVMINST
    // files and shows the message. The window is closed in either case.
    if (win::WinExec(kNetworkInstaller, win::SW_SHOW) == 2) {
        if (win::FileExists("C:\\TVMINST.ASK")) win::DeleteFile("C:\\TVMINST.ASK");
        if (win::FileExists("C:\\TVMINST.DAT")) win::DeleteFile("C:\\TVMINST.DAT");
        platform::MessageDlg(kMsgInstallateurReseauAbsent, platform::MsgKind::Error, platform::MsgButtons::Ok);
    }
    if (closeWithoutAsking) closeWithoutAsking();
    return NetworkInstallEnd::Done;
}

}  // namespace tvm::deploy
