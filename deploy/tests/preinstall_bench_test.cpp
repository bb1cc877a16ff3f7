// Not a test: a network pre-installation with the sample medium on generated
// worlds of growing size, for bench/preinstall_bench.sh. Prints figures and
// asserts nothing about time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "deploy/preinstall.h"
#include "package/sample_medium.h"
#include "platform/files.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

TEST(PreinstallBench, DISABLED_NetworkPreinstallation) {
    const char* sizes = std::getenv("BENCH_COMPUTERS");
    std::string list = sizes ? sizes : "10 50 255";
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find(' ', at);
        const int computers = std::stoi(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? list.size() : end + 1;

        // POSTE001 runs the installer; one computer in ten is switched off.
        platform::WorldSpec plan;
        plan.mediumFolder = "D:\\";
        plan.computers.clear();
        int off = 0;
        for (int i = 1; i <= computers; ++i) {
            platform::ComputerSpec c;
            char name[16];
            std::snprintf(name, sizeof name, "POSTE%03d", i);
            c.name = name;
            c.switchedOn = i == 1 || i % 10 != 0;
            off += c.switchedOn ? 0 : 1;
            c.drives = i == 1 ? std::vector<char>{'A', 'C', 'D'} : std::vector<char>{'A', 'C'};
            plan.computers.push_back(c);
        }
        test::TempWorld w(plan);
        ASSERT_TRUE(package::WriteSampleMedium("D:\\"));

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
        ASSERT_TRUE(offered);
        EXPECT_EQ(w.messages().shown().size(), static_cast<size_t>(off));
        std::printf("BENCH computers=%d off=%d total_s=%.3f per_computer_ms=%.2f\n", computers, off, total,
                    1000.0 * total / computers);
    }
}

}  // namespace
