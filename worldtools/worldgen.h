// Making worlds: the default world of a first start, "tvmworld init", and the
// worlds of the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/world/world.h"

namespace tvm::platform {

enum class WindowsFlavour { Win98, WinME, Win95, WinNT4, Win2000, WinXP };

struct ComputerSpec {
    std::string name = "POSTE1";
    std::string workgroup = "ECOLE";
    WindowsFlavour windows = WindowsFlavour::Win98;
    std::string organisation = "";  // RegisteredOrganization; empty: value absent
    bool switchedOn = true;
    std::string remark;
    std::vector<ShareDesc> shares = {{"C", 'C'}};
    std::vector<char> drives = {'A', 'C'};
    // Size in bytes of a drive, by letter (drives/<L>.capacity); a drive
    // without one is unbounded. 0 makes a full drive.
    std::map<char, uint64_t> capacities;
};

struct WorldSpec {
    std::vector<ComputerSpec> computers = {ComputerSpec{}};
    std::string runningComputer;  // default: the first computer
    std::string mediumFolder = "A:\\";
    bool networkAvailable = true;
};

// Creates the world folder (fails with WorldError when it already holds a world):
// each computer's drives, its registry with the values the installer reads
// (ProductName, SystemRoot, WinDir, SysDir, BootDir, ProgramFilesDir,
// CommonFilesDir, ComputerName, RegisteredOrganization; "Windows NT" key for
// the NT family), C:\WINDOWS with "Menu Démarrer\Programmes\Démarrage",
// C:\WINDOWS\SYSTEM, C:\Program Files, and the network files.
World createWorld(const std::filesystem::path& root, const WorldSpec& plan);

// The world of a first start: one Windows 98 computer POSTE1 in workgroup
// ECOLE with two neighbours; the medium is the CD-ROM drive D: of POSTE1.
WorldSpec defaultWorldSpec();

// The example worlds of "tvmworld init --example NAME", each showing one path
// of the installer (docs/world.md): "default", "trouble", "winme", "nt",
// "floppy", "large".
const std::vector<std::string>& exampleWorldNames();
std::optional<WorldSpec> exampleWorldSpec(const std::string& name);

// The plan of a world: the "tvmworld init" options that made it (name and
// UTF-8 value, in the order given), kept in the world so that "tvmworld
// reset" can make it again. Written in the --config format; a world made
// with the default computers has a plan without options.
inline constexpr const char* kWorldPlanFile = "plan.cfg";
void writeWorldPlan(const std::filesystem::path& root, const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace tvm::platform
