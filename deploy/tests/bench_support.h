// What the pre-installation benchmarks share: the sizes asked for, the
// generated world and the input of the run. Benchmarks print figures and
// assert nothing about time.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "deploy/preinstall.h"
#include "worldtools/worldgen.h"

namespace tvm::deploy::testing {

using BenchClock = std::chrono::steady_clock;

inline double secondsSince(BenchClock::time_point from) {
    return std::chrono::duration<double>(BenchClock::now() - from).count();
}

// The computer counts of BENCH_COMPUTERS (numbers separated by spaces), or
// `fallback` when it is not set.
inline std::vector<int> benchSizes(const char* fallback) {
    const char* env = std::getenv("BENCH_COMPUTERS");
    std::istringstream in(env ? env : fallback);
    std::vector<int> sizes;
    for (int n = 0; in >> n;) sizes.push_back(n);
    return sizes;
}

// POSTE001 runs the installer and holds the medium on D:; one computer in
// ten is switched off.
inline platform::WorldSpec benchWorld(int computers) {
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
    return plan;
}

// Every computer of the plan ticked, the first one the server.
inline PreinstallInput benchInput(const platform::WorldSpec& plan) {
    PreinstallInput in;
    for (const auto& c : plan.computers) in.selection.append(c.name, true);
    in.selection.server = 0;
    in.identity = {"Ecole", "1 rue", "Lyon", "69001", "0691234AB", "", "", ""};
    in.version = "1.0.0.1";
    in.computerName = "POSTE001";
    in.windowsDir = "C:\\WINDOWS";
    return in;
}

// Runs the pre-installation of `in` and returns its seconds; `offered` says
// whether it ended by offering the network installation.
inline double timedPreinstallation(const PreinstallInput& in, bool& offered) {
    offered = false;
    PreinstallWindow window;
    window.offerNetworkInstallation = [&] { offered = true; };
    const auto start = BenchClock::now();
    PreInstallation(in, window);
    return secondsSince(start);
}

}  // namespace tvm::deploy::testing
