// Not a test: a network pre-installation with the sample medium on generated
// worlds of growing size, once through the world's folders and once over
// real SMB servers (one smbd per switched-on computer), for
// bench/smb_bench.sh. Prints figures and asserts nothing about time.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deploy/medium.h"
#include "deploy/preinstall.h"
#include "deploy/registry_script.h"
#include "deploy/share_copy.h"
#include "deploy/tests/bench_support.h"
#include "deploy/workstation_files.h"
#include "package/package_check.h"
#include "package/package_expand.h"
#include "package/sample_medium.h"
#include "platform/files.h"
#include "platform/work_lock.h"
#include "platform/volume/smb/smb_library.h"
#include "worldtools/samba_launcher.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;
using namespace tvm::deploy;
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

// Seconds of processor time this process has used, user and system.
double processorSeconds() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Not a test: where the network pre-installation over SMB spends its time,
// step by step, on a generated world (BENCH_COMPUTERS, default 10): the
// pre-installation's own calls in its order, with the loading of
// libsmbclient and the first connection taken apart from the first list,
// and the switched-off computers' attempts from the others. Prints one line
// per size, each step as its wall and processor milliseconds; a step whose
// wall time is much above its processor time waits (for a server, a disk).
// The library is loaded once a process: only the first size pays for it.
TEST(SmbBench, DISABLED_PreinstallationStepsOverSmb) {
    for (const int computers : benchSizes("10")) {
        const platform::WorldSpec plan = benchWorld(computers);
        test::TempWorld w(plan);
        ASSERT_TRUE(package::WriteSampleMedium("D:\\"));
        platform::SmbServeOptions options;
        options.basePort = static_cast<uint16_t>(40000 + (::getpid() % 1000) * 20);
        platform::SmbServers servers = platform::SmbServers::start(w.root(), options);
        w.world().desc() = platform::World::load(w.root()).desc();
        const PreinstallInput in = benchInput(plan);
        const network::ComputerSelection& s = in.selection;

        struct Step {
            std::string name;
            double wall = 0, processor = 0;
        };
        std::vector<Step> steps;
        const auto start = BenchClock::now();
        auto at = start;
        double processorAt = processorSeconds();
        auto step = [&](const char* name) {
            steps.push_back({name, secondsSince(at), processorSeconds() - processorAt});
            processorAt = processorSeconds();
            at = BenchClock::now();
        };
        {
            const platform::WorldUse use(package::ExpansionLockWait());
            EcritureClavy();
            network::EcritureListeOrdiLocale(s, in.computerName);
            EcritureMarqueurs();
            step("local_files");
            win::detail::smbLibrary();
            step("library");
            win::FileExists("\\\\" + s.names[0] + "\\C\\listOrdi.dat");
            step("first_connection");
            Step off{"of_which_off", 0, 0};
            for (size_t i = 0; i < s.names.size(); ++i) {
                const auto from = BenchClock::now();
                const double processorFrom = processorSeconds();
                for (int attempt = 0; attempt < kListAttempts; ++attempt) {
                    try {
                        network::EcritureListeOrdiPoste(s, s.names[i]);
                        break;
                    } catch (const std::exception&) {
                    }
                }
                if (!plan.computers[i].switchedOn) {
                    off.wall += secondsSince(from);
                    off.processor += processorSeconds() - processorFrom;
                }
            }
            step("share_lists");
            steps.push_back(off);
            CopyNetStd(s.names, kClavyPath, kClavyPath, in.computerName);
            step("copy_clavy");
            CopyNetStd(s.names, kCloseServerAsk, kCloseServerDat, in.computerName);
            step("copy_close");
            win::DeleteFile(kCloseServerAsk);
            RegistryRecord record;
            record.identity = in.identity;
            record.version = in.version;
            EcritureScriptRegistre(record);
            step("registry_script");
            EcritureRegistre(record);
            step("registry_record");
            std::string packagePath = MediumFolder() + "data.dat";
            ASSERT_TRUE(package::CheckPackage(packagePath).accepted);
            package::ExpandPackage(package::LocalPackageCopy(packagePath), kInstallFolder);
            win::CopyFile("c:\\tavelmo\\tvminst.dat", "c:\\tvminst.dat", false);
            const std::string second = MediumFolder() + "data1.dat";
            if (win::FileExists(second)) package::ExpandPackage(second, kInstallFolder);
            step("expansion");
        }
        std::printf("BENCH steps computers=%d total_ms=%.1f", computers, 1000.0 * secondsSince(start));
        for (const auto& st : steps)
            std::printf(" %s=%.1f/%.1f", st.name.c_str(), 1000.0 * st.wall, 1000.0 * st.processor);
        std::printf("\n");
        std::fflush(stdout);
    }
}

}  // namespace
