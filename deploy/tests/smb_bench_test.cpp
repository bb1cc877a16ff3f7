// Not a test: a network pre-installation with the sample medium on generated
// worlds of growing size, once through the world's folders and once over
// real SMB servers (one smbd per switched-on computer), for
// bench/smb_bench.sh. Prints figures and asserts nothing about time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "deploy/preinstall.h"
#include "deploy/tests/bench_support.h"
#include "package/sample_medium.h"
#include "worldtools/samba_launcher.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;
using namespace tvm::deploy::testing;

// Returns the seconds of the pre-installation alone.
double preinstall(int computers, bool overSmb, double& serveSeconds) {
    const platform::WorldSpec plan = benchWorld(computers);
    test::TempWorld w(plan);
    EXPECT_TRUE(package::WriteSampleMedium("D:\\"));
    std::optional<platform::SmbServers> servers;
    serveSeconds = 0;
    if (overSmb) {
        const auto start = BenchClock::now();
        platform::SmbServeOptions options;
        options.basePort = static_cast<uint16_t>(40000 + (::getpid() % 1000) * 20);
        servers.emplace(platform::SmbServers::start(w.root(), options));
        serveSeconds = secondsSince(start);
        w.world().desc() = platform::World::load(w.root()).desc();
    }
    bool offered = false;
    const double total = timedPreinstallation(benchInput(plan), offered);
    EXPECT_TRUE(offered);
    return total;
}

TEST(SmbBench, DISABLED_NetworkPreinstallationOverSmb) {
    for (const int computers : benchSizes("10 50")) {
        double serve = 0, unused = 0;
        const double folders = preinstall(computers, false, unused);
        const double smb = preinstall(computers, true, serve);
        std::printf(
            "BENCH computers=%d folders_s=%.3f smb_s=%.3f ratio=%.2f smb_per_computer_ms=%.1f serve_start_s=%.2f\n",
            computers, folders, smb, smb / folders, 1000.0 * smb / computers, serve);
        std::fflush(stdout);
    }
}

}  // namespace
