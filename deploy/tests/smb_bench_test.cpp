// Not a test: a network pre-installation with the sample medium on generated
// worlds of growing size, once through the world's folders and once over
// real SMB servers (one smbd per switched-on computer), for
// bench/smb_bench.sh. Prints figures and asserts nothing about time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "deploy/preinstall.h"
#include "package/sample_medium.h"
#include "platform/smb_server.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// POSTE001 runs the installer; one computer in ten is switched off; every
// one is ticked. Returns the seconds of the pre-installation alone.
double preinstall(int computers, bool overSmb, double& serveSeconds) {
    platform::WorldSpec plan;
    plan.mediumFolder = "D:\\";
    plan.computers.clear();
    for (int i = 1; i <= computers; ++i) {
        platform::ComputerSpec c;
        char name[16];
        std::snprintf(name, sizeof name, "POSTE%03d", i);
        c.name = name;
        c.switchedOn = i == 1 || i % 10 != 0;
        c.drives = i == 1 ? std::vector<char>{'A', 'C', 'D'} : std::vector<char>{'A', 'C'};
        plan.computers.push_back(c);
    }
    test::TempWorld w(plan);
    EXPECT_TRUE(package::WriteSampleMedium("D:\\"));
    std::optional<platform::SmbServers> servers;
    serveSeconds = 0;
    if (overSmb) {
        const auto start = Clock::now();
        platform::SmbServeOptions options;
        options.basePort = static_cast<uint16_t>(40000 + (::getpid() % 1000) * 20);
        servers.emplace(platform::SmbServers::start(w.root(), options));
        serveSeconds = seconds(start);
        w.world().desc() = platform::World::load(w.root()).desc();
    }
    deploy::PreinstallInput in;
    for (const auto& c : plan.computers) in.selection.append(c.name, true);
    in.selection.server = 0;
    in.identity = {"Ecole", "1 rue", "Lyon", "69001", "0691234AB", "", "", ""};
    in.version = "1.0.0.1";
    in.computerName = "POSTE001";
    in.windowsDir = "C:\\WINDOWS";
    bool offered = false;
    deploy::PreinstallWindow window;
    window.offerNetworkInstallation = [&] { offered = true; };
    const auto start = Clock::now();
    deploy::PreInstallation(in, window);
    const double total = seconds(start);
    EXPECT_TRUE(offered);
    return total;
}

TEST(SmbBench, DISABLED_NetworkPreinstallationOverSmb) {
    const char* sizes = std::getenv("BENCH_COMPUTERS");
    std::string list = sizes ? sizes : "10 50";
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find(' ', at);
        const int computers = std::stoi(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? list.size() : end + 1;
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
