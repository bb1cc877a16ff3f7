// The same network pre-installation and network installation, once with the
// shares reached through the world's folders and once over real SMB servers
// (tvmworld serve: one smbd per switched-on computer), must leave the same
// world: every file's bytes and host modes, the folder tree, DOS attributes,
// the DOS times the installation sets, short names, registries, and the
// journals with their time stamps masked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deploy/network_install.h"
#include "deploy/preinstall.h"
#include "package/package_expand.h"
#include "package/package_writer.h"
#include "package/sample_medium.h"
#include "platform/files.h"
#include "platform/session.h"
#include "worldtools/samba_launcher.h"
#include "platform/text.h"
#include "tests/support/temp_world.h"
#include "tests/support/world_snapshot.h"

namespace {

using namespace tvm;
namespace fs = std::filesystem;

using test::maskedJournal;
using test::Snapshot;
using test::snapshotOf;

struct Outcome {
    Snapshot world;
    std::vector<std::string> listed;  // what the shares answer while they are served
    std::vector<std::string> messages;
    bool offered = false;
    int closes = 0;
    size_t served = 0;
};

// POSTE1 runs the installer (medium on its CD-ROM D:), POSTE2 shares C and
// DONNEES (D:), POSTE3 is switched off, POSTE4 runs Windows ME; every
// computer is ticked, POSTE1 is the server.
Outcome installOnce(bool overSmb) {
    platform::WorldSpec plan;
    plan.mediumFolder = "D:\\";
    plan.computers[0].drives = {'A', 'C', 'D'};
    platform::ComputerSpec c;
    c.name = "POSTE2";
    c.shares = {{"C", 'C'}, {"DONNEES", 'D'}};
    c.drives = {'A', 'C', 'D'};
    plan.computers.push_back(c);
    c = platform::ComputerSpec{};
    c.name = "POSTE3";
    c.switchedOn = false;
    plan.computers.push_back(c);
    c = platform::ComputerSpec{};
    c.name = "POSTE4";
    c.windows = platform::WindowsFlavour::WinME;
    plan.computers.push_back(c);

    test::TempWorld w(plan);
    EXPECT_TRUE(package::WriteSampleMedium("D:\\"));
    // Files the run replaces through a name of another case: the list the
    // installation writes on POSTE4, a file copied onto POSTE2 below.
    std::ofstream(w.world().driveFolder("POSTE4", 'C') / "LISTORDI.DAT") << "ancienne liste\r\n";
    std::ofstream(w.world().driveFolder("POSTE2", 'D') / "Profil.txt") << "ancien\r\n";
    fs::create_directory(w.world().driveFolder("POSTE2", 'D') / "suite");
    std::ofstream(w.world().driveFolder("POSTE2", 'D') / "suite" / "Dup.txt") << "ancien\r\n";
    Outcome out;
    // A DOS time before the run's: the sample medium's dates are years older.
    const uint32_t runStartDos = win::FileTimeToDosDateTime(fs::file_time_type::clock::now() - std::chrono::hours(48));

    std::optional<platform::SmbServers> servers;
    if (overSmb) {
        platform::SmbServeOptions options;
        options.basePort = static_cast<uint16_t>(30000 + (::getpid() % 2000) * 10);
        servers.emplace(platform::SmbServers::start(w.root(), options));
        out.served = servers->servers().size();
        w.world().desc() = platform::World::load(w.root()).desc();  // the session sees the addresses
    }

    deploy::PreinstallInput in;
    for (const char* name : {"POSTE1", "POSTE2", "POSTE3", "POSTE4"}) in.selection.append(name, true);
    in.selection.server = 0;
    in.identity = {"Ecole", "1 rue", "Lyon", "69001", "0691234AB", "", "", ""};
    in.version = "1.0.0.1";
    in.computerName = "POSTE1";
    in.windowsDir = "C:\\WINDOWS";
    in.date = [] { return std::string("16/12/2026"); };
    deploy::PreinstallWindow window;
    window.offerNetworkInstallation = [&] { out.offered = true; };
    deploy::PreInstallation(in, window);

    deploy::NetworkInstallInput net;
    net.preInstallationFaite = true;
    net.selection = in.selection;
    net.computerName = "POSTE1";
    deploy::InstallationReseau(net, [&] { ++out.closes; });

    // A dot file and a replacement through a name of another case, written
    // through a share; then the shares' listings as a program sees them.
    EXPECT_TRUE(win::CopyFile("c:\\clavy.sys", "\\\\POSTE2\\DONNEES\\.profile", false));
    EXPECT_TRUE(win::CopyFile("c:\\clavy.sys", "\\\\POSTE2\\DONNEES\\PROFIL.TXT", false));
    // And a package expanded into a share: a dot file, and a member that
    // replaces a file whose name differs in case.
    EXPECT_TRUE(win::WriteFileBytes(
        "c:\\suite.dat", package::BuildPackage({{{"<INSTALLDIR>\\DUP.TXT", 0, 1353070853, 32}, "nouveau\r\n"},
                                                {{"<INSTALLDIR>\\.config", 0, 1353070853, 32}, "x=1\r\n"}})));
    EXPECT_TRUE(package::ExpandPackage("c:\\suite.dat", "\\\\POSTE2\\DONNEES\\suite"));
    for (const std::string folder :
         {"\\\\POSTE2\\C\\", "\\\\POSTE2\\DONNEES\\", "\\\\POSTE2\\DONNEES\\suite\\", "\\\\POSTE4\\C\\"})
        for (const auto& e : win::FindFiles(folder + "*.*", true))
            out.listed.push_back(folder + e.name + " attributes " + std::to_string(e.attributes) + " size " +
                                 std::to_string(e.size));

    for (const auto& m : w.messages().shown()) out.messages.push_back(m.text);
    if (servers) servers->stop();  // network.ini as it was: the worlds compare whole
    out.world = snapshotOf(w.root(), runStartDos);
    out.world["network.ini"].bytes = test::slurpFile(w.root() / "network.ini");
    out.world["world.ini"].bytes = test::slurpFile(w.root() / "world.ini");
    return out;
}

TEST(SmbInstallation, LeavesTheSameWorldAsTheFolders) {
    if (::geteuid() != 0) GTEST_SKIP() << "smbd serves its guests as root here; run the tests as root";
    const Outcome folders = installOnce(false);
    const Outcome smb = installOnce(true);
    ASSERT_EQ(smb.served, 3u);  // POSTE3 is off: no server, its shares do not answer
    EXPECT_TRUE(folders.offered);
    EXPECT_TRUE(smb.offered);
    EXPECT_EQ(smb.closes, folders.closes);
    EXPECT_EQ(smb.messages, folders.messages);
    EXPECT_EQ(smb.listed, folders.listed);
    EXPECT_TRUE(folders.world.count("POSTE2/drives/D/.profile"));
    EXPECT_TRUE(folders.world.count("POSTE2/drives/D/suite/.config"));
    // The run did something worth comparing: the off computer's error box,
    // the lists on a neighbour, the start-up file on the Windows ME computer.
    ASSERT_EQ(folders.messages.size(), 1u);
    EXPECT_NE(folders.messages[0].find("POSTE3"), std::string::npos);
    EXPECT_TRUE(folders.world.count("POSTE2/drives/C/listOrdi.dat"));
    EXPECT_TRUE(
        folders.world.count("POSTE4/drives/C/WINDOWS/Menu D\xC3\xA9marrer/Programmes/D\xC3\xA9marrage/INITTVM.BAT"));

    test::expectSameWorld(folders.world, smb.world, "over SMB");
}

}  // namespace
