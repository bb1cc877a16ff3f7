/*
 * Builds a new world on disk from a plan: one folder per computer with drives, Windows folders and
 * a registry file, plus the two .ini files. createWorld checks the whole plan first and throws
 * WorldError on the first problem, so a refused plan leaves nothing on disk. It then fills a
 * WorldDesc, and a World made from that supplies the paths for the folder and registry helpers.
 * The .ini files are saved last and read back as the result. The Windows flavour of a computer
 * decides its folder names and which registry keys it gets.
 */
#include "platform/worldgen.h"

#include <algorithm>
#include <set>

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace tvm::platform {

namespace {

bool isNtFamily(WindowsFlavour w) {
    return w == WindowsFlavour::WinNT4 || w == WindowsFlavour::Win2000 || w == WindowsFlavour::WinXP;
}

// With no default label, a compiler can warn when a new flavour is missing here; a value outside
// the enumeration falls through to the empty string.
std::string productName(WindowsFlavour w) {
    switch (w) {
    case WindowsFlavour::Win98: return "Microsoft Windows 98";
    case WindowsFlavour::WinME: return "Microsoft Windows ME";
    case WindowsFlavour::Win95: return "Microsoft Windows 95";
    case WindowsFlavour::WinNT4: return "Microsoft Windows NT";
    case WindowsFlavour::Win2000: return "Microsoft Windows 2000";
    case WindowsFlavour::WinXP: return "Microsoft Windows XP";
    }
    return "";
}

std::string versionNumber(WindowsFlavour w) {
    switch (w) {
    case WindowsFlavour::Win98: return "4.10.2222";
    case WindowsFlavour::WinME: return "4.90.3000";
    case WindowsFlavour::Win95: return "4.00.950";
    case WindowsFlavour::WinNT4: return "4.0";
    case WindowsFlavour::Win2000: return "5.0";
    case WindowsFlavour::WinXP: return "5.1";
    }
    return "";
}

// NT 4 and 2000 install into C:\WINNT; XP and the 9x family into C:\WINDOWS.
std::string windowsFolder(WindowsFlavour w) {
    return (w == WindowsFlavour::WinNT4 || w == WindowsFlavour::Win2000) ? "C:\\WINNT" : "C:\\WINDOWS";
}

const std::string kProgramFiles = "C:\\Program Files";
// Lies below kProgramFiles, so creating this folder creates that one too; createWorld relies on
// it.
const std::string kCommonFiles = "C:\\Program Files\\Fichiers communs";
// CP1252 bytes, which hostOf turns into UTF-8. A hex escape swallows every hex digit after it:
// \xE9 ends here only because "m" is not one.
const std::string kStartup = "Menu D\xE9marrer\\Programmes\\D\xE9marrage";

// Host folder of a Windows path "X:\a\b" (CP1252) on a computer's drive.
fs::path hostOf(const World& world, const std::string& computer, const std::string& winPath) {
    fs::path p = world.driveFolder(computer, winPath[0]);
    // Skips "X:\". For "C:\WINNT\system32" the parts start at 3 and 9; "D:\" has length 3, so the
    // loop never runs and the result is the drive folder itself.
    size_t start = 3;
    while (start < winPath.size()) {
        size_t bs = winPath.find('\\', start);
        std::string part = winPath.substr(start, bs == std::string::npos ? std::string::npos : bs - start);
        // A doubled or trailing backslash gives an empty part, which adds nothing to the path.
        if (!part.empty()) p /= cp1252ToUtf8(part);
        if (bs == std::string::npos) break;
        start = bs + 1;
    }
    return p;
}

// Creates missing parents as well and accepts a folder that already exists, so callers may repeat
// or overlap paths.
void makeDirs(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) throw WorldError("cannot create " + utf8ToCp1252(p.string()) + ": " + ec.message());
}

// Key paths are relative to HKLM, which is what the registry file holds. The family decides
// whether product, version and system root go under Windows or Windows NT; the program folders go
// under Windows for both.
void writeRegistry(const World& world, const ComputerSpec& c) {
    const std::string win = windowsFolder(c.windows);
    const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const std::string nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const bool ntFamily = isNtFamily(c.windows);
    RegistryFile file(world.registryFile(c.name));
    bool ok = file.update([&](RegistryHive& h) {
        h.setValue("System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName",
                   RegValue::string(c.name));
        if (!ntFamily) {
            // The 9x family keeps its product name and folders under Windows\CurrentVersion.
            h.setValue(cv, "ProductName", RegValue::string(productName(c.windows)));
            h.setValue(cv, "VersionNumber", RegValue::string(versionNumber(c.windows)));
            h.setValue(cv, "SystemRoot", RegValue::string(win));
        }
        h.setValue(cv, "ProgramFilesDir", RegValue::string(kProgramFiles));
        h.setValue(cv, "CommonFilesDir", RegValue::string(kCommonFiles));
        // Without an organisation the value is left out, not written as an empty string.
        if (!c.organisation.empty()) h.setValue(cv, "RegisteredOrganization", RegValue::string(c.organisation));
        if (!ntFamily) {
            h.setValue(cv + "\\Setup", "WinDir", RegValue::string(win));
            h.setValue(cv + "\\Setup", "SysDir", RegValue::string(win + "\\SYSTEM"));
        }
        h.setValue(cv + "\\Setup", "BootDir", RegValue::string("C:\\"));
        if (ntFamily) {
            h.setValue(nt, "ProductName", RegValue::string(productName(c.windows)));
            h.setValue(nt, "CurrentVersion", RegValue::string(versionNumber(c.windows)));
            h.setValue(nt, "SystemRoot", RegValue::string(win));
            if (!c.organisation.empty()) h.setValue(nt, "RegisteredOrganization", RegValue::string(c.organisation));
        }
    });
    if (!ok) throw WorldError("cannot write " + utf8ToCp1252(world.registryFile(c.name).string()));
}

}  // namespace

World createWorld(const fs::path& root, const WorldSpec& plan) {
    std::error_code ec;
    // Any one of the three is enough to refuse; a folder holding none of them is accepted.
    if (fs::exists(root / "world.ini", ec) || fs::exists(root / "network.ini", ec) || fs::exists(root / "computers", ec))
        throw WorldError(utf8ToCp1252(root.string()) + " already holds a world");
    if (fs::exists(root, ec) && !fs::is_directory(root, ec)) throw WorldError(utf8ToCp1252(root.string()) + " is not a folder");
    // Must come before plan.computers.front() below, which is undefined on an empty list.
    if (plan.computers.empty()) throw WorldError("a world needs at least one computer");

    if (!isValidMediumFolder(plan.mediumFolder))
        throw WorldError("medium folder " + plan.mediumFolder + " is not a path such as A:\\ or C:\\SETUP");
    std::set<std::string> names;
    for (const auto& c : plan.computers) {
        if (!isValidNetName(c.name, 15)) throw WorldError("invalid computer name '" + c.name + "'");
        if (!isValidNetName(c.workgroup, 15))
            throw WorldError("invalid workgroup name '" + c.workgroup + "'");
        for (const auto& s : c.shares)
            if (!isValidNetName(s.name, 12)) throw WorldError("invalid share name '" + s.name + "'");
        // Compared in upper case because lookups ignore ASCII case: "Poste1" and "POSTE1" would
        // mean the same computer.
        if (!names.insert(upperAscii(c.name)).second) throw WorldError("computer " + c.name + " given twice");
        // C needs no entry in the drive list, since it is added to every computer below.
        for (const auto& s : c.shares)
            if (std::find(c.drives.begin(), c.drives.end(), s.drive) == c.drives.end() && s.drive != 'C')
                throw WorldError("computer " + c.name + " shares drive " + std::string(1, s.drive) +
                                 ": which it does not have");
    }

    WorldDesc desc;
    desc.runningComputer = plan.runningComputer.empty() ? plan.computers.front().name : plan.runningComputer;
    desc.mediumFolder = plan.mediumFolder;
    desc.network.available = plan.networkAvailable;
    for (const auto& c : plan.computers) {
        // Workgroups keep the order and spelling of their first appearance: "Bureau" followed by
        // "BUREAU" gives one entry, "Bureau".
        if (std::none_of(desc.network.workgroups.begin(), desc.network.workgroups.end(),
                         [&](const std::string& w) { return equalsNoCase(w, c.workgroup); }))
            desc.network.workgroups.push_back(c.workgroup);
        // Filled by position, so the order must follow the fields of ComputerDesc. The SMB fields
        // keep their defaults, which means shares are served from the drive folders.
        desc.network.computers.push_back({c.name, c.workgroup, c.switchedOn, c.remark, c.shares});
    }

    World world(root, desc);
    const ComputerDesc* running = world.findComputer(desc.runningComputer);
    if (!running) throw WorldError("running computer " + desc.runningComputer + " is not among the computers");
    if (!running->switchedOn) throw WorldError("running computer " + desc.runningComputer + " is switched off");
    // Takes the spelling of the computer list, so a plan naming "poste1" ends up with "POSTE1".
    // World received its own copy of desc, hence the second assignment.
    desc.runningComputer = running->name;
    world.desc().runningComputer = running->name;

    // Switched-off computers get their folders and registry too.
    for (const auto& c : plan.computers) {
        std::vector<char> drives = c.drives;
        drives.push_back('C');  // the system drive is always there
        // Drive folders are named in upper case, and a second C is harmless. The cast to unsigned
        // char matters because toupper is undefined for negative values.
        for (char d : drives) makeDirs(world.computerFolder(c.name) / "drives" /
                                        std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(d)))));
        const std::string win = windowsFolder(c.windows);
        makeDirs(hostOf(world, c.name, win + "\\SYSTEM"));
        if (isNtFamily(c.windows)) makeDirs(hostOf(world, c.name, win + "\\system32"));
        makeDirs(hostOf(world, c.name, win + "\\" + kStartup));
        makeDirs(hostOf(world, c.name, kCommonFiles));
        writeRegistry(world, c);
    }

    // The medium lies on a drive of the running computer: that drive and the
    // medium folder exist from the start.
    const std::string& medium = desc.mediumFolder;
    // Parents are created too, so "E:\SETUP" gives the running computer a drive E even if its
    // drive list has none.
    if (medium.size() >= 3 && medium[1] == ':' && medium[2] == '\\') makeDirs(hostOf(world, desc.runningComputer, medium));

    world.save();
    return World::load(root);
}

WorldSpec defaultWorldSpec() {
    WorldSpec plan;
    ComputerSpec poste1;
    poste1.name = "POSTE1";
    poste1.drives = {'A', 'C', 'D'};  // the medium is a CD-ROM: the floppy stays free for the share tool
    ComputerSpec poste2;
    poste2.name = "POSTE2";
    ComputerSpec poste3;
    poste3.name = "POSTE3";
    // Copies the three specs, so later changes to the local variables would not reach the plan.
    plan.computers = {poste1, poste2, poste3};
    plan.runningComputer = "POSTE1";
    plan.mediumFolder = "D:\\";
    return plan;
}

}  // namespace tvm::platform
