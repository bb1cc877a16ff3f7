/*
 * Turns a WorldSpec, a plan of computers with their drives, shares and Windows versions, into a
 * world folder on disk. createWorld checks the plan, copies it into a WorldDesc, then makes each
 * computer's folders, registry and drive capacities before the description is saved and loaded
 * back. Windows paths stay CP1252 until hostOf turns them into host folders. The example plans all
 * grow out of defaultWorldSpec, and writeWorldPlan records the options in a file of its own, in a
 * folder that must already exist.
 */
#include "worldtools/worldgen.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace tvm::platform {

namespace {

// Decides the registry key that takes the product values and whether system32 is made; a flavour
// not listed here is handled as 9x.
bool isNtFamily(WindowsFlavour w) {
    return w == WindowsFlavour::WinNT4 || w == WindowsFlavour::Win2000 || w == WindowsFlavour::WinXP;
}

// What each Windows writes about itself in its registry.
struct Flavour {
    const char* product;  // ProductName
    const char* version;  // VersionNumber (9x) or CurrentVersion (NT)
};

// Both fields point at string literals, so the returned copy stays valid for the whole run.
Flavour flavourOf(WindowsFlavour w) {
    switch (w) {
        case WindowsFlavour::Win98: return {"Microsoft Windows 98", "4.10.2222"};
        case WindowsFlavour::WinME: return {"Microsoft Windows ME", "4.90.3000"};
        case WindowsFlavour::Win95: return {"Microsoft Windows 95", "4.00.950"};
        case WindowsFlavour::WinNT4: return {"Microsoft Windows NT", "4.0"};
        case WindowsFlavour::Win2000: return {"Microsoft Windows 2000", "5.0"};
        case WindowsFlavour::WinXP: return {"Microsoft Windows XP", "5.1"};
    }
    // Reached only by a value outside the six cases. With no default label, a compiler can warn
    // when a new flavour is missing from the switch.
    return {"", ""};
}

// NT 4 and 2000 install into C:\WINNT; XP and the 9x family into C:\WINDOWS.
std::string windowsFolder(WindowsFlavour w) {
    return (w == WindowsFlavour::WinNT4 || w == WindowsFlavour::Win2000) ? "C:\\WINNT" : "C:\\WINDOWS";
}

const std::string kProgramFiles = "C:\\Program Files";
const std::string kCommonFiles = "C:\\Program Files\\Fichiers communs";
// CP1252 bytes, as hostOf expects. A hex escape runs on over every hex digit that follows, and
// here the m after E9 ends it.
const std::string kStartup = "Menu D\xE9marrer\\Programmes\\D\xE9marrage";

// Host folder of a Windows path "X:\a\b" (CP1252) on a computer's drive.
fs::path hostOf(const World& world, const std::string& computer, const std::string& winPath) {
    fs::path p = world.driveFolder(computer, winPath[0]);
    // Skips "X:\". For "C:\WINDOWS\SYSTEM" the loop appends WINDOWS, then SYSTEM; for "D:\" it
    // never runs and the result is the drive's own folder.
    size_t start = 3;
    while (start < winPath.size()) {
        size_t bs = winPath.find('\\', start);
        std::string part = winPath.substr(start, bs == std::string::npos ? std::string::npos : bs - start);
        // A doubled or trailing backslash gives an empty part, which is skipped. Each part is
        // converted by itself, since host names are UTF-8.
        if (!part.empty()) p /= cp1252ToUtf8(part);
        if (bs == std::string::npos) break;
        start = bs + 1;
    }
    return p;
}

// Makes missing parents too and accepts a folder that is already there, which createWorld relies
// on when a drive is listed twice.
void makeDirs(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) throw WorldError("cannot create " + utf8ToCp1252(p.string()) + ": " + ec.message());
}

// Fills a computer's registry in one update. Program folders and BootDir go under
// Windows\CurrentVersion for both families; the product name, version and system root go there for
// 9x but under Windows NT\CurrentVersion for NT.
void writeRegistry(const World& world, const ComputerSpec& c) {
    const std::string win = windowsFolder(c.windows);
    const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const std::string nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const bool ntFamily = isNtFamily(c.windows);
    RegistryFile file(world.registryFile(c.name), world.root());
    bool ok = file.update([&](RegistryHive& h) {
        h.setValue("System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName",
                   RegValue::string(c.name));
        if (!ntFamily) {
            // The 9x family keeps its product name and folders under Windows\CurrentVersion.
            h.setValue(cv, "ProductName", RegValue::string(flavourOf(c.windows).product));
            h.setValue(cv, "VersionNumber", RegValue::string(flavourOf(c.windows).version));
            h.setValue(cv, "SystemRoot", RegValue::string(win));
        }
        h.setValue(cv, "ProgramFilesDir", RegValue::string(kProgramFiles));
        h.setValue(cv, "CommonFilesDir", RegValue::string(kCommonFiles));
        // With no organisation the value is left out altogether, not written empty.
        if (!c.organisation.empty()) h.setValue(cv, "RegisteredOrganization", RegValue::string(c.organisation));
        if (!ntFamily) {
            h.setValue(cv + "\\Setup", "WinDir", RegValue::string(win));
            // For Windows 98 this gives C:\WINDOWS\SYSTEM, a folder createWorld makes just before
            // it calls this.
            h.setValue(cv + "\\Setup", "SysDir", RegValue::string(win + "\\SYSTEM"));
        }
        h.setValue(cv + "\\Setup", "BootDir", RegValue::string("C:\\"));
        if (ntFamily) {
            h.setValue(nt, "ProductName", RegValue::string(flavourOf(c.windows).product));
            h.setValue(nt, "CurrentVersion", RegValue::string(flavourOf(c.windows).version));
            h.setValue(nt, "SystemRoot", RegValue::string(win));
            if (!c.organisation.empty()) h.setValue(nt, "RegisteredOrganization", RegValue::string(c.organisation));
        }
    });
    if (!ok) throw WorldError("cannot write " + utf8ToCp1252(world.registryFile(c.name).string()));
}

// drives/<L>.capacity beside the drive's folder: its size in bytes.
void writeCapacity(const World& world, const std::string& computer, char letter, uint64_t bytes) {
    // The letter is put in upper case like the drive folder's name, so 'c' gives C.capacity. The
    // cast to unsigned char is needed because toupper is undefined for negative values.
    const fs::path file =
        world.computerFolder(computer) / "drives" /
        (std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) + ".capacity");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes << "\n";
    // Closed before the test because buffered bytes may fail only when flushed; a file that never
    // opened is caught by the same test.
    out.close();
    if (!out) throw WorldError("cannot write " + utf8ToCp1252(file.string()));
}

}  // namespace

// Throws WorldError on a bad plan or a failed write. A failure part-way leaves the folders already
// made, and a second call on the same root would refuse them; remakeWorld therefore clears its
// build folder before building and after a failed build.
World createWorld(const fs::path& root, const WorldSpec& plan) {
    std::error_code ec;
    // Any one of the three is enough to refuse, so a partly made world is not built over either.
    if (fs::exists(root / "world.ini", ec) || fs::exists(root / "network.ini", ec) ||
        fs::exists(root / "computers", ec))
        throw WorldError(utf8ToCp1252(root.string()) + " already holds a world");
    if (fs::exists(root, ec) && !fs::is_directory(root, ec))
        throw WorldError(utf8ToCp1252(root.string()) + " is not a folder");
    // The plan is checked in full before the first folder is made. This test also guards the
    // front() call below.
    if (plan.computers.empty()) throw WorldError("a world needs at least one computer");

    if (!isValidMediumFolder(plan.mediumFolder))
        throw WorldError("medium folder " + plan.mediumFolder + " is not a path such as A:\\ or C:\\SETUP");
    std::set<std::string> names;
    for (const auto& c : plan.computers) {
        if (!isValidNetName(c.name, 15)) throw WorldError("invalid computer name '" + c.name + "'");
        if (!isValidNetName(c.workgroup, 15)) throw WorldError("invalid workgroup name '" + c.workgroup + "'");
        for (const auto& s : c.shares)
            if (!isValidNetName(s.name, 12)) throw WorldError("invalid share name '" + s.name + "'");
        // Compared in upper case, so Poste1 and POSTE1 count as the same computer.
        if (!names.insert(upperAscii(c.name)).second) throw WorldError("computer " + c.name + " given twice");
        // C is accepted even when the plan does not list it, because it is added to every computer
        // further down. The capacities follow the same rule.
        for (const auto& s : c.shares)
            if (std::find(c.drives.begin(), c.drives.end(), s.drive) == c.drives.end() && s.drive != 'C')
                throw WorldError("computer " + c.name + " shares drive " + std::string(1, s.drive) +
                                 ": which it does not have");
        for (const auto& cap : c.capacities)
            if (std::find(c.drives.begin(), c.drives.end(), cap.first) == c.drives.end() && cap.first != 'C')
                throw WorldError("computer " + c.name + " has a capacity for drive " + std::string(1, cap.first) +
                                 ": which it does not have");
    }

    WorldDesc desc;
    desc.runningComputer = plan.runningComputer.empty() ? plan.computers.front().name : plan.runningComputer;
    desc.mediumFolder = plan.mediumFolder;
    desc.network.available = plan.networkAvailable;
    for (const auto& c : plan.computers) {
        // Each workgroup is listed once, in order of first appearance and with its first spelling:
        // Bureau followed by BUREAU keeps Bureau.
        if (std::none_of(desc.network.workgroups.begin(), desc.network.workgroups.end(),
                         [&](const std::string& w) { return equalsNoCase(w, c.workgroup); }))
            desc.network.workgroups.push_back(c.workgroup);
        ComputerDesc d;
        d.name = c.name;
        d.workgroup = c.workgroup;
        d.switchedOn = c.switchedOn;
        d.remark = c.remark;
        d.shares = c.shares;
        desc.network.computers.push_back(std::move(d));
    }

    World world(root, desc);
    const ComputerDesc* running = world.findComputer(desc.runningComputer);
    if (!running) throw WorldError("running computer " + desc.runningComputer + " is not among the computers");
    if (!running->switchedOn) throw WorldError("running computer " + desc.runningComputer + " is switched off");
    // Both copies take the name as the computer list spells it: desc is used for the medium's path
    // below, world is what gets saved.
    desc.runningComputer = running->name;
    world.desc().runningComputer = running->name;

    for (const auto& c : plan.computers) {
        std::vector<char> drives = c.drives;
        // May repeat a C from the plan, as with POSTE1 in the default world; making the folder
        // twice does no harm.
        drives.push_back('C');  // the system drive is always there
        for (char d : drives)
            makeDirs(world.computerFolder(c.name) / "drives" /
                     std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(d)))));
        const std::string win = windowsFolder(c.windows);
        makeDirs(hostOf(world, c.name, win + "\\SYSTEM"));
        if (isNtFamily(c.windows)) makeDirs(hostOf(world, c.name, win + "\\system32"));
        makeDirs(hostOf(world, c.name, win + "\\" + kStartup));
        makeDirs(hostOf(world, c.name, kCommonFiles));
        writeRegistry(world, c);
        // Comes after the drive folders, since the capacity files lie in the same drives folder
        // and opening a stream does not create it.
        for (const auto& [letter, bytes] : c.capacities) writeCapacity(world, c.name, letter, bytes);
    }

    // The medium lies on a drive of the running computer: that drive and the
    // medium folder exist from the start.
    const std::string& medium = desc.mediumFolder;
    if (medium.size() >= 3 && medium[1] == ':' && medium[2] == '\\')
        makeDirs(hostOf(world, desc.runningComputer, medium));

    // Saved last, so an error in any step above ends the call before the description is written.
    // The caller then gets the world as read back from disk.
    world.save();
    return World::load(root);
}

// Three computers, of which POSTE1 runs and holds the medium in D. The examples below pick
// computers by position, so the order here matters to them.
WorldSpec defaultWorldSpec() {
    WorldSpec plan;
    ComputerSpec poste1;
    poste1.name = "POSTE1";
    poste1.drives = {'A', 'C', 'D'};  // the medium is a CD-ROM: the floppy stays free for the share tool
    ComputerSpec poste2;
    poste2.name = "POSTE2";
    ComputerSpec poste3;
    poste3.name = "POSTE3";
    plan.computers = {poste1, poste2, poste3};
    plan.runningComputer = "POSTE1";
    plan.mediumFolder = "D:\\";
    return plan;
}

namespace {

ComputerSpec computer(const std::string& name, WindowsFlavour windows = WindowsFlavour::Win98) {
    ComputerSpec c;
    c.name = name;
    c.windows = windows;
    return c;
}

// Each example starts from the default world and changes what it shows.
WorldSpec troubleWorld() {
    WorldSpec plan = defaultWorldSpec();
    // Allowed because POSTE1 is the running computer; createWorld refuses a plan whose running
    // computer is off.
    plan.computers[2].switchedOn = false;  // POSTE3: not in "net view", its share unreachable
    ComputerSpec poste4 = computer("POSTE4");
    poste4.shares.clear();
    poste4.remark = "Sans partage C";
    ComputerSpec poste5 = computer("POSTE5");
    // Passes the drive check although POSTE5 lists no drives here, as C is exempt; its C.capacity
    // then holds 0.
    poste5.capacities['C'] = 0;
    poste5.remark = "Disque C plein";
    plan.computers.push_back(poste4);
    plan.computers.push_back(poste5);
    return plan;
}

WorldSpec winMeWorld() {
    WorldSpec plan = defaultWorldSpec();
    plan.computers[0].windows = WindowsFlavour::WinME;
    plan.computers[2].windows = WindowsFlavour::WinME;
    // Another workgroup: the neighbourhood walk finds it, "net view" does not.
    ComputerSpec secretariat = computer("SECRETARIAT");
    // Gives the network a second workgroup, as createWorld collects them from the computers.
    secretariat.workgroup = "ADMIN";
    plan.computers.push_back(secretariat);
    return plan;
}

WorldSpec ntWorld() {
    WorldSpec plan = defaultWorldSpec();
    // Only POSTE1 changes: its system folder becomes C:\WINNT, with system32 beside SYSTEM, and
    // its product values move to the Windows NT key.
    plan.computers[0].windows = WindowsFlavour::Win2000;
    return plan;
}

WorldSpec floppyWorld() {
    WorldSpec plan = defaultWorldSpec();
    // The drive list and the medium change together: D goes, and the medium moves to A.
    plan.computers[0].drives = {'A', 'C'};
    plan.mediumFolder = "A:\\";
    return plan;
}

// As many computers as the computer list holds.
WorldSpec largeWorld() {
    WorldSpec plan = defaultWorldSpec();
    plan.computers.clear();
    for (int i = 1; i <= 255; ++i) {
        char name[16];
        // Padded to three digits, from POSTE001 to POSTE255: eight characters and the terminator,
        // well within the buffer.
        std::snprintf(name, sizeof name, "POSTE%03d", i);
        plan.computers.push_back(computer(name));
    }
    plan.computers[0].drives = {'A', 'C', 'D'};
    // Has to be set again: the default plan names POSTE1, which is no longer in the list, and
    // createWorld would refuse it. The medium is still D:\, hence the D drive above.
    plan.runningComputer = plan.computers[0].name;
    return plan;
}

}  // namespace

// Keep in step with the comparisons in exampleWorldSpec: a name added in one place only is either
// listed but not found, or found but not listed.
const std::vector<std::string>& exampleWorldNames() {
    static const std::vector<std::string> names = {"default", "trouble", "winme", "nt", "floppy", "large"};
    return names;
}

// Upper or lower case does not matter, so WinME finds winme; an unknown name gives nullopt and
// leaves the error to the caller.
std::optional<WorldSpec> exampleWorldSpec(const std::string& name) {
    const std::string n = lowerAscii(name);
    if (n == "default") return defaultWorldSpec();
    if (n == "trouble") return troubleWorld();
    if (n == "winme") return winMeWorld();
    if (n == "nt") return ntWorld();
    if (n == "floppy") return floppyWorld();
    if (n == "large") return largeWorld();
    return std::nullopt;
}

// Replaces any earlier plan file. The folder must exist, so it is called after createWorld.
void writeWorldPlan(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& options) {
    const fs::path file = root / kWorldPlanFile;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "# The options that made this world; \"tvmworld reset\" makes it again from them.\n";
    // One option a line, the value after a space; an option with an empty value is written as its
    // name alone, with no trailing space.
    for (const auto& [name, value] : options) out << name << (value.empty() ? "" : " " + value) << "\n";
    out.close();
    if (!out) throw WorldError("cannot write " + utf8ToCp1252(file.string()));
}

}  // namespace tvm::platform
