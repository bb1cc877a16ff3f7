// Worlds and small helpers shared by the deployment tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "network/computer_list.h"
#include "platform/volume/folder/drive_capacity.h"
#include "platform/files.h"
#include "worldtools/worldgen.h"
#include "tests/support/temp_world.h"

namespace tvm::deploy::testing {

// POSTE1 (running) and the named neighbours, each sharing its drive C as "C".
inline platform::WorldSpec worldOf(std::initializer_list<const char*> others) {
    platform::WorldSpec plan;
    for (const char* name : others) {
        platform::ComputerSpec c;
        c.name = name;
        plan.computers.push_back(c);
    }
    return plan;
}

inline std::string contentOf(const std::string& path) { return win::ReadFileBytes(path).value_or("<missing>"); }

// Leaves `room` free bytes on a drive of a computer.
inline void leaveRoom(test::TempWorld& w, const std::string& computer, char drive, uint64_t room) {
    const std::filesystem::path folder = w.world().driveFolder(computer, drive);
    std::ofstream(win::detail::capacityFileOf(folder)) << win::detail::driveBytesUsed(folder) + room;
}

inline network::ComputerSelection selection(std::initializer_list<std::pair<const char*, bool>> computers, int server) {
    network::ComputerSelection s;
    for (const auto& [name, tick] : computers) s.append(name, tick);
    s.server = server;
    return s;
}

}  // namespace tvm::deploy::testing
