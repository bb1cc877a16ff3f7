// Not a test: the network analysis and the pre-installation over a world's
// LAN against the same over its folders, for bench/lan_bench.sh. Prints
// figures and asserts nothing about time. Sizes from BENCH_COMPUTERS
// (default "20 50"); one computer in ten does not answer.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "deploy/tests/bench_support.h"
#include "network/enumeration.h"
#include "package/sample_medium.h"
#include "platform/messages.h"
#include "platform/session.h"
#include "tests/support/temp_world.h"
#include "worldtools/lan.h"
#include "worldtools/tests/lan_host.h"
#include "worldtools/worldgen.h"

namespace tvm::worldtools {
namespace {

namespace fs = std::filesystem;
using deploy::testing::BenchClock;
using deploy::testing::secondsSince;

// The analysis walk (the neighbourhood, as on Windows ME) and the
// pre-installation in the session in place: "names walk_s pre_s boxes".
std::string analysisAndPreinstallation(const platform::WorldSpec& plan, bool walk) {
    platform::ScopedScriptedMessages messages;
    std::string out;
    if (walk) {
        const auto start = BenchClock::now();
        const auto names = network::enumerateNetwork();
        out += std::to_string(names.size()) + " " + std::to_string(secondsSince(start)) + " ";
    }
    bool offered = false;
    const double pre = deploy::testing::timedPreinstallation(deploy::testing::benchInput(plan), offered);
    return out + std::to_string(pre) + " " + std::to_string(messages->shown().size()) + (offered ? "" : " not-offered");
}

// The same inside the host of the running computer, with a name cache of
// its own that lasts from one call to the next (WORLD/client-run).
std::string inTheLan(const fs::path& root, const std::string& ns, const platform::WorldSpec& plan, bool walk) {
    return test::runInHost(
               ns,
               [&] {
                   platform::ScopedSession session(std::make_shared<platform::Session>(platform::World::load(root)));
                   return analysisAndPreinstallation(plan, walk);
               },
               root / "client-run")
        .out;
}

TEST(LanBench, DISABLED_AnalysisAndPreinstallation) {
    if (auto why = lanUnavailable()) GTEST_SKIP() << *why;
    for (const int computers : deploy::testing::benchSizes("20 50")) {
        const platform::WorldSpec folderPlan = deploy::testing::benchWorld(computers);
        test::TempFolder scratch("tvmlanbench");
        const fs::path base = fs::canonical(scratch.folder());

        std::string folders;
        {
            const fs::path root = base / "folders";
            platform::createWorld(root, folderPlan);
            platform::ScopedSession session(std::make_shared<platform::Session>(platform::World::load(root)));
            ASSERT_TRUE(package::WriteSampleMedium("D:\\"));
            folders = analysisAndPreinstallation(folderPlan, true);
        }

        // In the LAN every computer runs, and those the folder world has
        // off are then switched off or cut.
        platform::WorldSpec lanPlan = folderPlan;
        std::vector<std::string> silent;
        for (auto& c : lanPlan.computers) {
            if (!c.switchedOn) silent.push_back(c.name);
            c.switchedOn = true;
        }
        const fs::path root = base / "lan";
        {
            platform::World w = platform::createWorld(root, lanPlan);
            w.desc().network.browse = true;
            w.save();
            platform::ScopedSession session(std::make_shared<platform::Session>(platform::World::load(root)));
            ASSERT_TRUE(package::WriteSampleMedium("D:\\"));
        }
        struct Down {
            fs::path root;
            ~Down() { lanDown(root); }
        } down{root};
        LanUpOptions o;
        o.wait = std::chrono::seconds(300);
        auto start = BenchClock::now();
        std::string ns;
        for (const auto& c : lanUp(root, o))
            if (c.master) ns = c.ns;
        const double up = secondsSince(start);
        // Everyone answering; the names then in the cache.
        const std::string allOn = inTheLan(root, ns, lanPlan, true);
        // Cut after a run that reached them (whatever libsmbclient keeps of
        // their names is there).
        for (const auto& name : silent) lanFault(root, name, LanFault::Cut);
        const std::string cutCached = inTheLan(root, ns, lanPlan, false);
        for (const auto& name : silent) lanFault(root, name, LanFault::Mend);
        // Switched off, with an empty cache: each attempt asks for the name
        // by broadcast and gets no answer.
        for (const auto& name : silent) lanFault(root, name, LanFault::Off);
        fs::remove_all(root / "client-run");
        const std::string offFresh = inTheLan(root, ns, lanPlan, false);
        // Cut, and reached at their addresses (an "smb =" line, as a name
        // server or a cache would give them): each attempt waits for the
        // connection until the time-out.
        {
            platform::World w = platform::World::load(root);
            for (const auto& c : lanComputers(root))
                if (std::find(silent.begin(), silent.end(), c.name) != silent.end())
                    for (auto& d : w.desc().network.computers)
                        if (d.name == c.name) {
                            d.smbHost = c.address;
                            d.smbPort = 445;
                            d.smbByName = false;
                        }
            w.save();
        }
        for (const auto& name : silent) {
            lanFault(root, name, LanFault::On);
            lanFault(root, name, LanFault::Cut);
        }
        const std::string cutByAddress = inTheLan(root, ns, lanPlan, false);
        std::printf(
            "BENCH computers=%d silent=%zu up_s=%.1f\n  folders (walk names, walk_s, pre_s, boxes): %s\n"
            "  lan all on: %s\n  lan %zu cut after a run that reached them: %s\n  lan %zu off, not cached: %s\n"
            "  lan %zu cut, at their addresses: %s\n",
            computers, silent.size(), up, folders.c_str(), allOn.c_str(), silent.size(), cutCached.c_str(),
            silent.size(), offFresh.c_str(), silent.size(), cutByAddress.c_str());
        std::fflush(stdout);
    }
}

}  // namespace
}  // namespace tvm::worldtools
