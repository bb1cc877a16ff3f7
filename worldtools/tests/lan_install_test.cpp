// A whole network installation run inside a LAN of its own (the installer's
// computer in its host, the others reached over SMB, by their NetBIOS names)
// must leave the world that the same installation leaves over the folders:
// the same boxes, and the same files, attributes, DOS times, short names,
// registries and journals. The LAN has faults: a computer switched off, one
// with its cable cut, one behind a slow link; the folder world says the
// first two are switched off. Its own LAN, apart from the binary's shared
// one, which the faults would disturb.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy/network_install.h"
#include "deploy/preinstall.h"
#include "package/sample_medium.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/session.h"
#include "platform/text.h"
#include "tests/support/temp_world.h"
#include "worldtools/lan.h"
#include "tests/support/world_snapshot.h"
#include "worldtools/tests/lan_host.h"
#include "worldtools/worldgen.h"

namespace tvm::worldtools {
namespace {

namespace fs = std::filesystem;

// Takes a LAN down when this object goes, and (through a child that waits
// on a pipe) when the process ends however it ends.
class LanGuard {
public:
    explicit LanGuard(fs::path root) : root_(std::move(root)), atExit_(root_) {}
    ~LanGuard() {
        try {
            lanDown(root_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "down: " << e.what();
        }
    }
    LanGuard(const LanGuard&) = delete;
    LanGuard& operator=(const LanGuard&) = delete;
    // For a child that is not to keep the guard waiting.
    int pipe() const { return atExit_.pipe(); }

private:
    fs::path root_;
    test::LanDownAtExit atExit_;
};

// POSTE1 runs the installer (medium on its CD-ROM D:), POSTE2 shares C and
// DONNEES (D:), POSTE3 is to be switched off, POSTE4 cut off, POSTE5 (Windows
// ME) behind a slow link. The folder world says POSTE3 and POSTE4 are off.
platform::WorldSpec installPlan(bool lan) {
    platform::WorldSpec plan;
    plan.mediumFolder = "D:\\";
    plan.computers[0].drives = {'A', 'C', 'D'};
    platform::ComputerSpec c;
    c.name = "POSTE2";
    c.shares = {{"C", 'C'}, {"DONNEES", 'D'}};
    c.drives = {'A', 'C', 'D'};
    plan.computers.push_back(c);
    for (const char* name : {"POSTE3", "POSTE4"}) {
        c = platform::ComputerSpec{};
        c.name = name;
        c.switchedOn = lan;
        plan.computers.push_back(c);
    }
    c = platform::ComputerSpec{};
    c.name = "POSTE5";
    c.windows = platform::WindowsFlavour::WinME;
    plan.computers.push_back(c);
    return plan;
}

// Makes the world at `root` with the sample medium and files the run
// replaces through a name of another case.
void makeWorld(const fs::path& root, bool lan) {
    platform::World world = platform::createWorld(root, installPlan(lan));
    if (lan) {
        // Every computer reached by its name, POSTE5 behind its slow link too
        // (a 400 ms round trip, within the second the name query waits).
        world.desc().network.browse = true;
        world.save();
    }
    platform::ScopedSession session(std::make_shared<platform::Session>(platform::World::load(root)));
    ASSERT_TRUE(package::WriteSampleMedium("D:\\"));
    const platform::World& w = platform::session().world();
    std::ofstream(w.driveFolder("POSTE5", 'C') / "LISTORDI.DAT") << "ancienne liste\r\n";
    std::ofstream(w.driveFolder("POSTE2", 'D') / "Profil.txt") << "ancien\r\n";
}

struct Outcome {
    std::vector<std::string> messages;
    bool offered = false;
    int closes = 0;
    test::Snapshot world;
};

// The pre-installation and the network installation with every computer
// ticked, POSTE1 the server, in the session in place; the boxes' texts,
// one a line, then "offered" and the closes.
std::string installHere() {
    platform::ScopedScriptedMessages messages;
    deploy::PreinstallInput in;
    for (const char* name : {"POSTE1", "POSTE2", "POSTE3", "POSTE4", "POSTE5"}) in.selection.append(name, true);
    in.selection.server = 0;
    in.identity = {"Ecole", "1 rue", "Lyon", "69001", "0691234AB", "", "", ""};
    in.version = "1.0.0.1";
    in.computerName = "POSTE1";
    in.windowsDir = "C:\\WINDOWS";
    in.date = [] { return std::string("16/12/2026"); };
    bool offered = false;
    int closes = 0;
    deploy::PreinstallWindow window;
    window.offerNetworkInstallation = [&] { offered = true; };
    deploy::PreInstallation(in, window);

    deploy::NetworkInstallInput net;
    net.preInstallationFaite = true;
    net.selection = in.selection;
    net.computerName = "POSTE1";
    deploy::InstallationReseau(net, [&] { ++closes; });

    std::string out;
    for (const auto& m : messages->shown()) out += m.text + "\n";
    return out + (offered ? "offered" : "not offered") + "\n" + std::to_string(closes) + "\n";
}

Outcome parse(const std::string& text) {
    Outcome o;
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    if (lines.size() < 2) return o;
    o.closes = std::atoi(lines.back().c_str());
    o.offered = lines[lines.size() - 2] == "offered";
    o.messages.assign(lines.begin(), lines.end() - 2);
    return o;
}

// The installation run inside the host of the world's running computer, in
// a child (the namespace is the thread's); bounded to five minutes.
std::string installInsideTheLan(const fs::path& root, const std::string& ns, int guardPipe) {
    const test::HostRun r = test::runInHost(
        ns,
        [&] {
            platform::ScopedSession session(std::make_shared<platform::Session>(platform::World::load(root)));
            return installHere();
        },
        root / "client-run", guardPipe, 300);
    return r.status == 0 ? r.out : r.out + "child status " + std::to_string(r.status) + "\n";
}

uint32_t dosTimeBeforeTheRuns() {
    // The sample medium's dates are years older than this.
    return win::FileTimeToDosDateTime(fs::file_time_type::clock::now() - std::chrono::hours(48));
}

TEST(LanInstallation, LeavesTheSameWorldAsTheFoldersWithComputersOffCutAndSlow) {
    const uint32_t runStartDos = dosTimeBeforeTheRuns();
    test::TempFolder scratch("tvmlan");
    const fs::path base = fs::canonical(scratch.folder());

    Outcome folders;
    {
        const fs::path root = base / "folders";
        makeWorld(root, false);
        platform::ScopedSession session(std::make_shared<platform::Session>(platform::World::load(root)));
        folders = parse(installHere());
        folders.world = test::snapshotOf(root, runStartDos);
    }

    Outcome lan;
    {
        const fs::path root = base / "lan";
        makeWorld(root, true);
        LanGuard guard(root);
        LanUpOptions o;
        o.wait = std::chrono::seconds(150);
        std::string ns;
        for (const auto& c : lanUp(root, o))
            if (c.name == "POSTE1") ns = c.ns;
        lanFault(root, "POSTE3", LanFault::Off);
        lanFault(root, "POSTE4", LanFault::Cut);
        lanFault(root, "POSTE5", LanFault::Slow, 200);
        // The cut computer is still listed by its master (for minutes), so
        // an analysis now would offer it; its copies fail as for one off.
        const BrowseList listed = browse(root, ns, "ECOLE", {});
        EXPECT_TRUE(std::any_of(listed.servers.begin(), listed.servers.end(), [](const auto& e) {
            return e.first == "POSTE4";
        })) << listed.error;
        const auto started = std::chrono::steady_clock::now();
        const std::string text = installInsideTheLan(root, ns, guard.pipe());
        std::printf("installation inside the LAN: %.1f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        lan = parse(text);
        ASSERT_EQ(text.find("exception"), std::string::npos) << text;
        ASSERT_EQ(text.find("child status"), std::string::npos) << text;
        lanDown(root);  // smbd done with every file before they are read
        lan.world = test::snapshotOf(root, runStartDos);
    }

    // The run did something worth comparing: one box per computer that does
    // not answer, after its attempts; the lists on a neighbour, the
    // start-up file on the Windows ME computer behind the slow link.
    EXPECT_EQ(folders.messages, (std::vector<std::string>{
                                    deploy::kMsgEcriturePoste + std::string("POSTE3") + deploy::kMsgEcriturePosteFin,
                                    deploy::kMsgEcriturePoste + std::string("POSTE4") + deploy::kMsgEcriturePosteFin}));
    EXPECT_EQ(lan.messages, folders.messages);
    EXPECT_TRUE(folders.offered);
    EXPECT_EQ(lan.offered, folders.offered);
    EXPECT_EQ(lan.closes, folders.closes);
    EXPECT_TRUE(folders.world.count("POSTE2/drives/C/listOrdi.dat"));
    EXPECT_TRUE(
        folders.world.count("POSTE5/drives/C/WINDOWS/Menu D\xC3\xA9marrer/Programmes/D\xC3\xA9marrage/INITTVM.BAT"));
    EXPECT_FALSE(folders.world.count("POSTE3/drives/C/listOrdi.dat"));

    test::expectSameWorld(folders.world, lan.world, "in the LAN");
}

}  // namespace
}  // namespace tvm::worldtools
