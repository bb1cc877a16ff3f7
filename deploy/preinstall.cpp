#include "deploy/preinstall.h"

#include <exception>

#include "deploy/medium.h"
#include "deploy/registry_script.h"
#include "deploy/share_copy.h"
#include "deploy/shortcuts.h"
#include "deploy/workstation_files.h"
#include "package/package_check.h"
#include "package/package_expand.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/session.h"
#include "platform/work_lock.h"

namespace tvm::deploy {

namespace {

using platform::MessageDlg;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;

void call(const std::function<void()>& f) {
    if (f) f();
}

// The selection bounded to what the lists can hold.
network::ComputerSelection bounded(network::ComputerSelection s) {
    if (s.names.size() > network::kMaxComputers) s.names.resize(network::kMaxComputers);
    s.ticked.resize(s.names.size(), false);
    return s;
}

void writeComputerLists(const network::ComputerSelection& selection) {
    for (size_t i = 0; i < selection.names.size(); ++i) {
        if (!selection.ticked[i]) continue;
        const std::string& name = selection.names[i];
        bool written = false;
        for (int attempt = 0; attempt < kListAttempts && !written; ++attempt) {
            try {
                network::EcritureListeOrdiPoste(selection, name);
                written = true;
            } catch (const std::exception&) {
                // tried again at once: the share may answer the next time
            }
        }
        if (!written) MessageDlg(kMsgEcriturePoste + name + kMsgEcriturePosteFin, MsgKind::Error, MsgButtons::Ok);
    }
}

// Expands one package into c:\tavelmo, through a local copy on an NT-family Windows.
void expand(const std::string& packagePath) {
    const std::string source = package::LocalPackageCopy(packagePath);
    package::ExpandPackage(source, kInstallFolder);
    const std::string copy = package::LocalCopyPath(packagePath);
    if (win::FileExists(copy)) win::DeleteFile(copy);
}

}  // namespace

PreinstallEnd PreInstallation(const PreinstallInput& input, const PreinstallWindow& window) {
    // The world stays as it is for the whole run: tvmworld reset refuses it meanwhile.
    const platform::WorldUse worldInUse(package::ExpansionLockWait());
    const network::ComputerSelection selection = bounded(input.selection);
    const bool network = !input.monoPoste;

    // 1. A server must be chosen.
    if (selection.server < 0 || static_cast<size_t>(selection.server) >= selection.names.size()) {
        MessageDlg(kMsgAucunServeur, MsgKind::Warning, MsgButtons::Ok);
        return PreinstallEnd::NoServer;
    }

    // 2. The workstation configuration file; its errors stop the run.
    EcritureClavy();

    // 3. This computer's list, 4. the server markers: failures pass unnoticed.
    try {
        if (network)
            network::EcritureListeOrdiLocale(selection, input.computerName);
        else
            network::EcritureListeOrdiMonoPoste();
    } catch (const std::exception&) {
    }
    try {
        EcritureMarqueurs();
    } catch (const std::exception&) {
    }

    if (network) {
        // 5. The list of every ticked computer, 6. the distribution.
        writeComputerLists(selection);
        CopyNetStd(selection.names, kClavyPath, kClavyPath, input.computerName);
        CopyNetStd(selection.names, kCloseServerAsk, kCloseServerDat, input.computerName);
        if (win::FileExists(kCloseServerAsk)) win::DeleteFile(kCloseServerAsk);
    }

    // 7. The registry script, 8. the registry record.
    RegistryRecord record;
    record.monoPoste = input.monoPoste;
    record.identity = input.identity;
    record.version = input.version;
    if (input.date) record.date = input.date;
    try {
        EcritureScriptRegistre(record);
    } catch (const std::exception&) {
        MessageDlg(kMsgProblemeRegistres, MsgKind::Warning, MsgButtons::Ok);
    }
    EcritureRegistre(record);

    // 9. The main package on the medium, or the medium's own set-up program.
    bool packageOnMedium = false;
    for (;;) {
        if (platform::session().currentDirectory().find("A:") != std::string::npos &&
            MessageDlg(kMsgDisquette1, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes) {
            if (window.askToClose && window.askToClose()) return PreinstallEnd::WindowClosed;
        }
        const std::string folder = MediumFolder();
        if (win::FileExists(folder + "data.dat")) {
            packageOnMedium = true;
            break;
        }
        const SetupStart setup = LancementSetup(folder);
        if (setup == SetupStart::Started) break;
        if (setup == SetupStart::GiveUp) {
            call(window.closeWithoutAsking);
            return PreinstallEnd::WindowClosed;
        }
    }

    if (packageOnMedium) {
        // 10. The main package, checked then expanded.
        call(window.packageFound);
        std::string packagePath = MediumFolder() + "data.dat";
        // On an NT-family Windows it warns, and the program ends after this run.
        const package::PackageVerdict verdict =
            package::CheckPackage(packagePath, [&window] { call(window.endProgramAfterRun); });
        if (verdict.accepted) expand(packagePath);

        // 11. The suite installer's data file at the root of drive C.
        win::CopyFile("c:\\tavelmo\\tvminst.dat", "c:\\tvminst.dat", false);

        // 12. A second package, unchecked.
        const std::string second = MediumFolder() + "data1.dat";
        if (win::FileExists(second)) expand(second);
    }

    // 13. The end of either mode.
    if (input.monoPoste) {
        call(window.clearInstructions);
        InscriptionDesinstallation();
        ActivationRaccourcis(input.windowsDir);
        MessageDlg(kMsgInstallationTerminee, MsgKind::Information, MsgButtons::Ok);
        call(window.closeWithoutAsking);
    } else {
        call(window.offerNetworkInstallation);
    }
    return PreinstallEnd::Completed;
}

}  // namespace tvm::deploy
