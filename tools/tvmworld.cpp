// tvmworld: makes and inspects worlds (see docs/world.md).
//
//   tvmworld init DIR [options]     a new world (default: POSTE1 running
//                                   Windows 98, neighbours POSTE2 and POSTE3)
//   tvmworld show DIR               summary of a world
//   tvmworld journal DIR [COMPUTER] the journal of a computer (default: the running one)
//   tvmworld reset DIR              the world made again from the plan kept in DIR/plan.cfg
//   tvmworld serve DIR [--base-port N] [--detach]
//                                   one Samba smbd per switched-on computer with shares, on
//                                   127.0.0.1; until Ctrl-C, or until "serve --stop DIR"
//   tvmworld serve --stop DIR       stops the servers of a detached serve
//
// Options of init (also read from --config FILE, one option a line without
// the leading dashes, e.g. "computer POSTE2:me"):
//   --computer NAME[:FLAVOUR][:off]  repeated; the first is the running computer
//   --running NAME                   the computer the installer runs on
//   --windows FLAVOUR                me, 98, 95, nt4, 2000 or xp for computers without their own
//   --share COMPUTER:SHARE:DRIVE     a share (replaces the default share C of that computer)
//   --no-shares COMPUTER             the computer shares nothing
//   --workgroup COMPUTER:NAME        its workgroup (default ECOLE)
//   --remark COMPUTER:TEXT           its "net view" remark
//   --off COMPUTER                   switched off
//   --no-network                     no network at all
//   --org TEXT                       RegisteredOrganization of the running computer
//   --medium PATH                    the medium folder (default D:\)
//   --example NAME                   start from an example world (default, trouble, winme,
//                                    nt, floppy, large) instead of the default one
//   --empty-medium                   leave the medium folder empty (default: a sample
//                                    medium with data.dat, data1.dat, PrepC.exe, Ouvert.reg
//                                    and BD\Disk1\SETUP.EXE)
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "package/sample_medium.h"
#include "platform/errors.h"
#include "platform/host_io.h"
#include "platform/journal.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/smb_server.h"
#include "platform/text.h"
#include "platform/world.h"
#include "platform/worldgen.h"

namespace {

using namespace tvm;
using namespace tvm::platform;

// A mistake of the user: one line on stderr, exit status 2.
struct UsageError {
    std::string text;  // UTF-8
};

const char* const kUsage =
    "usage: tvmworld init DIR [--computer NAME[:FLAVOUR][:off]]... [--running NAME] [--windows FLAVOUR]\n"
    "                         [--share COMPUTER:SHARE:DRIVE]... [--no-shares COMPUTER]...\n"
    "                         [--workgroup COMPUTER:NAME]... [--remark COMPUTER:TEXT]... [--off COMPUTER]...\n"
    "                         [--no-network] [--org TEXT] [--medium PATH] [--empty-medium] [--config FILE]\n"
    "                         [--example default|trouble|winme|nt|floppy|large]\n"
    "       tvmworld show DIR\n"
    "       tvmworld journal DIR [COMPUTER]\n"
    "       tvmworld reset DIR\n"
    "       tvmworld serve DIR [--base-port N] [--detach]\n"
    "       tvmworld serve --stop DIR\n"
    "FLAVOUR: me, 98, 95, nt4, 2000, xp\n";

// Matching ignores case, since the text is lowered before the lookup: "NT4" finds nt4. An unknown
// flavour gives nullopt and not an error, so each caller words its own message; --computer also
// relies on this to try a part as a flavour before rejecting it.
std::optional<WindowsFlavour> parseFlavour(const std::string& s) {
    static const std::map<std::string, WindowsFlavour> flavours = {
        {"98", WindowsFlavour::Win98},   {"me", WindowsFlavour::WinME},     {"95", WindowsFlavour::Win95},
        {"nt4", WindowsFlavour::WinNT4}, {"2000", WindowsFlavour::Win2000}, {"xp", WindowsFlavour::WinXP},
    };
    auto it = flavours.find(lowerAscii(s));
    if (it == flavours.end()) return std::nullopt;
    return it->second;
}

// "A:B" split at the first colon; both parts required.
std::pair<std::string, std::string> splitPair(const std::string& option, const std::string& v) {
    // Cutting at the first colon leaves later colons in the second half. "POSTE2:DATA:D" gives
    // "POSTE2" and "DATA:D", which --share cuts again, and a remark may itself contain colons.
    size_t colon = v.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == v.size())
        throw UsageError{"--" + option + " wants COMPUTER:VALUE, not '" + v + "'"};
    return {v.substr(0, colon), v.substr(colon + 1)};
}

// The options in the order they were given, with each config option already replaced by the lines
// of its file. buildSpec reads this list, and makeWorld writes the same list out as the plan, so a
// later reset does not depend on the config files used at init.
struct InitOptions {
    std::vector<std::pair<std::string, std::string>> ops;  // option name, value (UTF-8)
};

// Unknown names also count as taking a value, so a caller that must tell them apart asks
// knownOption as well.
bool takesValue(const std::string& name) { return name != "no-network" && name != "empty-medium"; }

bool knownOption(const std::string& name) {
    static const char* names[] = {"computer",   "running", "windows", "share",       "no-shares",
                                  "workgroup",  "remark",  "off",     "org",         "medium",
                                  "no-network", "config",  "example", "empty-medium"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Declared ahead because addOption and readConfig call each other: a config file may itself hold
// config lines.
void readConfig(const std::string& file, InitOptions& opts, int depth);

void addOption(const std::string& name, const std::string& value, InitOptions& opts, int depth) {
    if (!knownOption(name)) throw UsageError{"unknown option --" + name};
    // A config option is expanded on the spot and not stored, so its lines take the place it had
    // among the other options. That matters where a later option overrides an earlier one, as with
    // windows or workgroup.
    if (name == "config") {
        readConfig(value, opts, depth + 1);
        return;
    }
    opts.ops.emplace_back(name, value);
}

// Reads one option a line and hands each to addOption. A relative file name is resolved against
// the current folder, not against the folder of the including file. For example, the line "
// --computer POSTE2:me " gives the name "computer" and the value "POSTE2:me".
void readConfig(const std::string& file, InitOptions& opts, int depth) {
    // This ends a cycle of files. The command line is depth 0, so a file that includes itself is
    // opened at depths 1 to 4 and refused at depth 5. reset reads its plan at depth 0, one level
    // lower.
    if (depth > 4) throw UsageError{"--config files include each other too deeply"};
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UsageError{"cannot read config file " + file};
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // The file is opened in binary mode, so a CR LF line end leaves its CR here; it would
        // otherwise end up in the name or value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#' || line[b] == ';') continue;
        line = line.substr(b);
        if (line.rfind("--", 0) == 0) line = line.substr(2);
        size_t sp = line.find_first_of(" \t");
        // With no blank in the line, sp is npos and the whole line becomes the name, as for
        // "no-network".
        std::string name = line.substr(0, sp);
        std::string value;
        if (sp != std::string::npos) {
            size_t vb = line.find_first_not_of(" \t", sp);
            if (vb != std::string::npos) value = line.substr(vb);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        }
        // addOption checks the name too, but by then the file and line number are no longer at
        // hand for the message.
        if (!knownOption(name))
            throw UsageError{file + ", line " + std::to_string(n) + ": unknown option '" + name + "'"};
        if (takesValue(name) && value.empty())
            throw UsageError{file + ", line " + std::to_string(n) + ": option '" + name + "' needs a value"};
        if (!takesValue(name) && !value.empty())
            throw UsageError{file + ", line " + std::to_string(n) + ": option '" + name + "' takes no value"};
        addOption(name, value, opts, depth);
    }
}

// Turns the option list into a spec in several passes, because some options depend on others that
// may come later: the example first, then the computers, then the options that name a computer,
// then the default flavour, and last the organisation. Mistakes are thrown as UsageError and
// nothing is written to disk here, which lets reset call it as a check.
WorldSpec buildSpec(const InitOptions& opts) {
    WorldSpec plan = defaultWorldSpec();
    bool exampleGiven = false;
    for (const auto& [name, value] : opts.ops) {
        if (name != "example") continue;
        if (exampleGiven) throw UsageError{"--example given twice"};
        auto example = exampleWorldSpec(value);
        if (!example)
            throw UsageError{"--example wants default, trouble, winme, nt, floppy or large, not '" + value + "'"};
        // The example replaces the whole plan, which is why it is applied before any other option;
        // done later it would wipe out their changes.
        plan = *example;
        exampleGiven = true;
    }
    std::optional<WindowsFlavour> defaultFlavour;
    // Runs parallel to plan.computers, one entry per computer at the same index: true means that
    // --windows must leave this computer's flavour alone. Code that adds a computer has to add an
    // entry here too.
    std::vector<bool> ownFlavour;
    bool explicitComputers = false;

    // Names are compared in cp1252, the encoding of the spec, ignoring case. The result refers
    // into plan.computers, so it holds as long as that vector does not grow; computers are added
    // in the next pass alone, before the first call.
    auto findComputer = [&](const std::string& option, const std::string& nameUtf8) -> ComputerSpec& {
        std::string name = utf8ToCp1252(nameUtf8);
        for (auto& c : plan.computers)
            if (equalsNoCase(c.name, name)) return c;
        throw UsageError{"--" + option + ": no computer named " + nameUtf8};
    };

    // Computers first, so that the other options may name them in any order.
    for (const auto& [name, value] : opts.ops) {
        if (name != "computer") continue;
        // The first --computer drops the computers of the default or example world, and the
        // running computer with them, since it may name one that is gone. The rest of the example,
        // such as its medium folder, stays.
        if (!explicitComputers) {
            plan.computers.clear();
            plan.runningComputer.clear();
            explicitComputers = true;
        }
        ComputerSpec c;
        // The value is cut at each colon: "POSTE2:me:off" gives POSTE2, me and off. After the name
        // the parts may come in either order, so "POSTE2:off:me" means the same. A trailing colon
        // gives an empty part, which is refused below as neither a flavour nor off.
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            size_t colon = value.find(':', start);
            parts.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        c.name = utf8ToCp1252(parts[0]);
        if (!isValidNetName(c.name, 15)) throw UsageError{"--computer: invalid computer name '" + parts[0] + "'"};
        bool flavourGiven = false;
        // A second flavour falls through to the error, so "POSTE2:me:xp" is refused at "xp" and
        // does not silently override the first.
        for (size_t i = 1; i < parts.size(); ++i) {
            if (lowerAscii(parts[i]) == "off") {
                c.switchedOn = false;
            } else if (auto f = parseFlavour(parts[i]); f && !flavourGiven) {
                c.windows = *f;
                flavourGiven = true;
            } else {
                throw UsageError{"--computer " + value + ": '" + parts[i] + "' is neither a Windows flavour nor off"};
            }
        }
        for (const auto& other : plan.computers)
            if (equalsNoCase(other.name, c.name)) throw UsageError{"--computer " + parts[0] + " given twice"};
        plan.computers.push_back(c);
        ownFlavour.push_back(flavourGiven);
    }
    // Without an example the entries are all false, so --windows changes each default computer.
    // With one, it changes the Windows 98 computers and keeps the others: a computer that the
    // example sets to NT 4 stays NT 4 under "--windows me".
    if (!explicitComputers)
        for (const auto& c : plan.computers)  // an example's own Windows stays
            ownFlavour.push_back(exampleGiven && c.windows != WindowsFlavour::Win98);

    // Kept so that the first --share of a computer clears its default shares while later ones add
    // to them. These options apply in the order given: --no-shares followed by --share leaves that
    // one share, and the reverse order leaves none.
    std::vector<std::string> sharesSet;  // computers whose default share was replaced
    for (const auto& [name, value] : opts.ops) {
        if (name == "computer" || name == "example" || name == "empty-medium") continue;
        if (name == "running") {
            // Stores the name as the computer's own entry spells it, not as the user typed it,
            // since the lookup ignores case.
            plan.runningComputer = findComputer(name, value).name;
        } else if (name == "windows") {
            auto f = parseFlavour(value);
            if (!f) throw UsageError{"--windows wants me, 98, 95, nt4, 2000 or xp, not '" + value + "'"};
            // Only remembered here and applied after the loop. If --windows is repeated, the last
            // one wins.
            defaultFlavour = f;
        } else if (name == "share") {
            auto [computer, rest] = splitPair(name, value);
            // The drive is what follows the last colon: "POSTE2:DATA:D" arrives here as "DATA:D"
            // and gives the share DATA on drive D. A missing drive, as in "DATA:", passes this
            // test and is caught by the one-letter check below.
            size_t colon = rest.rfind(':');
            if (colon == std::string::npos || colon == 0)
                throw UsageError{"--share wants COMPUTER:SHARE:DRIVE, not '" + value + "'"};
            std::string share = utf8ToCp1252(rest.substr(0, colon));
            std::string drive = rest.substr(colon + 1);
            if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0])))
                throw UsageError{"--share " + value + ": the drive must be one letter"};
            if (!isValidNetName(share, 12)) throw UsageError{"--share " + value + ": invalid share name"};
            ComputerSpec& c = findComputer(name, computer);
            bool first = true;
            for (const auto& s : sharesSet)
                if (equalsNoCase(s, c.name)) first = false;
            if (first) {
                c.shares.clear();
                sharesSet.push_back(c.name);
            }
            // Runs after the default shares may have been cleared, so redefining a default share
            // is accepted, while giving the same name twice for one computer is an error, whatever
            // its case.
            for (const auto& s : c.shares)
                if (equalsNoCase(s.name, share)) throw UsageError{"--share " + value + ": shared twice"};
            char d = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
            c.shares.push_back({share, d});
            // A shared drive has to exist on the computer, so a letter it lacks is added to its
            // drives. Sharing E on a computer that has just C gives it C and E.
            if (std::find(c.drives.begin(), c.drives.end(), d) == c.drives.end()) c.drives.push_back(d);
        } else if (name == "no-shares") {
            ComputerSpec& c = findComputer(name, value);
            c.shares.clear();
            sharesSet.push_back(c.name);
        } else if (name == "workgroup") {
            auto [computer, wg] = splitPair(name, value);
            std::string w = utf8ToCp1252(wg);
            if (!isValidNetName(w, 15)) throw UsageError{"--workgroup " + value + ": invalid workgroup name"};
            findComputer(name, computer).workgroup = w;
        } else if (name == "remark") {
            auto [computer, remark] = splitPair(name, value);
            findComputer(name, computer).remark = utf8ToCp1252(remark);
        } else if (name == "off") {
            findComputer(name, value).switchedOn = false;
        } else if (name == "no-network") {
            plan.networkAvailable = false;
        } else if (name == "org") {
            // applied below, once the running computer is known
        } else if (name == "medium") {
            std::string m = utf8ToCp1252(value);
            if (!isValidMediumFolder(m)) throw UsageError{"--medium wants a Windows path such as A:\\ or C:\\SETUP"};
            plan.mediumFolder = m;
        }
    }
    if (defaultFlavour)
        for (size_t i = 0; i < plan.computers.size(); ++i)
            if (!ownFlavour[i]) plan.computers[i].windows = *defaultFlavour;
    for (const auto& [name, value] : opts.ops) {
        if (name != "org") continue;
        // The organisation belongs to the running computer alone, so the values of an example are
        // cleared everywhere first. With several --org options each pass clears the one before,
        // and the last stays.
        for (auto& c : plan.computers) c.organisation.clear();
        // An empty runningComputer stands for the first computer of the plan, as after --computer
        // without --running. The name goes back to UTF-8 because findComputer expects its argument
        // in that form.
        std::string running = plan.runningComputer.empty() ? plan.computers.front().name : plan.runningComputer;
        findComputer(name, cp1252ToUtf8(running)).organisation = utf8ToCp1252(value);
    }
    return plan;
}

// Creates the world of `opts` in `dir`, with its sample medium and its plan.
World makeWorld(const std::string& dir, const InitOptions& opts) {
    // The plan is read back one option a line, so a line break inside a value would split it and
    // turn its tail into an option of its own.
    for (const auto& [name, value] : opts.ops)
        if (value.find_first_of("\r\n") != std::string::npos)
            throw UsageError{"--" + name + ": a value cannot hold a line break"};
    // Built before createWorld, so that a mistake in the options is reported before the folder is
    // touched.
    WorldSpec plan = buildSpec(opts);
    World w = createWorld(dir, plan);
    writeWorldPlan(w.root(), opts.ops);
    const bool emptyMedium =
        std::any_of(opts.ops.begin(), opts.ops.end(), [](const auto& op) { return op.first == "empty-medium"; });
    if (!emptyMedium) {
        // The session on the new world lasts until the end of this block, so it covers both the
        // writing of the medium and the clearing of the journal. If the medium cannot be written,
        // this gives a warning and the world is kept.
        ScopedSession session(std::make_shared<Session>(w));
        if (!tvm::package::WriteSampleMedium(w.desc().mediumFolder))
            std::cerr << "tvmworld: the sample medium could not be written to " << cp1252ToUtf8(w.desc().mediumFolder)
                      << "\n";
        // Comes after the medium has been written, so that the running computer's journal starts
        // empty, without traces of this preparation.
        clearJournal(w.desc().runningComputer);
    }
    return w;
}

// Accepts "--name value" and "--name=value". In the first form the next argument is taken as the
// value whatever it looks like, even when it starts with dashes.
int init(const std::string& dir, const std::vector<std::string>& args) {
    InitOptions opts;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) throw UsageError{"unexpected argument '" + a + "'"};
        std::string name = a.substr(2);
        std::string value;
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            if (!takesValue(name)) throw UsageError{"--" + name + " takes no value"};
        } else if (takesValue(name) && knownOption(name)) {
            if (i + 1 >= args.size()) throw UsageError{"--" + name + " needs a value"};
            value = args[++i];
        }
        addOption(name, value, opts, 0);
    }
    World w = makeWorld(dir, opts);
    std::cout << "world created in " << w.root().string() << " (running computer "
              << cp1252ToUtf8(w.desc().runningComputer) << ")\n";
    return 0;
}

// Removes what makeWorld made, leaving anything else in the folder alone.
// Folders get their write permission back first: read-only files of the
// world are removable from a writable folder.
void removeWorld(const fs::path& root) {
    std::error_code ec;
    const fs::path computers = root / "computers";
    // symlink_status does not follow links, so if "computers" is itself a link, the permissions of
    // the folder it points to are left alone.
    if (fs::is_directory(fs::symlink_status(computers, ec))) {
        // The iterator gives a folder before it opens it, so the permissions added in the loop are
        // in place when the walk goes down into that folder. Links to folders are neither followed
        // nor changed. An error in this walk is not reported here; what it prevents shows up in
        // the removal below.
        for (auto it = fs::recursive_directory_iterator(computers, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    for (const char* part : {"computers", "world.ini", "network.ini"}) {
        // A part that does not exist is not an error for remove_all, so a reset that stopped
        // half-way can pass here again. The plan file is not in the list and survives.
        fs::remove_all(root / part, ec);
        if (ec) throw WorldError("cannot remove " + utf8ToCp1252((root / part).string()) + ": " + ec.message());
    }
}

int reset(const std::string& dir) {
    const fs::path root = dir;
    std::error_code ec;
    // The plan stays until the new world has been made: a reset that fails
    // half-way can be run again.
    if (!fs::exists(root / kWorldPlanFile, ec))
        throw UsageError{dir + " has no " + kWorldPlanFile +
                         " (not made by tvmworld init): make it again with tvmworld init"};
    // Servers would go on exporting drive folders that are made anew under them.
    if (!runningSmbServers(root).empty())
        throw UsageError{"SMB servers run for this world: tvmworld serve --stop " + dir + " first"};
    // The plan is read and checked before anything is removed.
    InitOptions opts;
    readConfig((root / kWorldPlanFile).string(), opts, 0);
    // Called for the errors it throws; the spec it returns is dropped and makeWorld builds it
    // again from the same options.
    buildSpec(opts);
    removeWorld(root);
    World w = makeWorld(dir, opts);
    std::cout << "world reset in " << w.root().string() << " (running computer "
              << cp1252ToUtf8(w.desc().runningComputer) << ")\n";
    return 0;
}

// Tries the Windows 9x key and then the NT one, and returns the first ProductName that is not
// empty, in UTF-8.
std::string productOf(const World& w, const fs::path& computerFolder) {
    RegistryHive h = RegistryFile(computerFolder / "registry.reg", w.root()).load();
    for (const char* key :
         {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"})
        if (auto v = h.value(key, "ProductName"); v && !v->data.empty()) return cp1252ToUtf8(v->data);
    return "(no product name)";
}

int show(const std::string& dir) {
    World w = World::load(dir);
    const WorldDesc& d = w.desc();
    std::cout << "world:            " << w.root().string() << "\n";
    std::cout << "running computer: " << cp1252ToUtf8(d.runningComputer) << "\n";
    std::cout << "medium folder:    " << cp1252ToUtf8(d.mediumFolder) << "\n";
    std::cout << "network:          " << (d.network.available ? "available" : "unavailable") << "\n";
    // computers/ is read once, not once for each computer.
    const ComputerFolders folders(w);
    for (const auto& wg : d.network.workgroups) {
        std::cout << "workgroup " << cp1252ToUtf8(wg) << ":\n";
        for (const auto& c : d.network.computers) {
            // Computers are grouped by comparing workgroup names without case, so the inner loop
            // goes through them all again for each workgroup.
            if (!equalsNoCase(c.workgroup, wg)) continue;
            std::cout << "  " << cp1252ToUtf8(c.name) << (c.switchedOn ? "" : " (off)");
            const auto folder = folders.find(c.name);
            // Product and drives are read from the computer's folder, so without one the line ends
            // here and its shares and remark are left out.
            if (!folder) {
                std::cout << "  [no folder]\n";
                continue;
            }
            std::cout << "  " << productOf(w, *folder) << "  drives";
            for (char drive : World::drivesIn(*folder)) std::cout << ' ' << drive << ':';
            std::cout << "  shares";
            if (c.shares.empty()) std::cout << " none";
            for (const auto& s : c.shares) std::cout << ' ' << cp1252ToUtf8(s.name) << '=' << s.drive << ':';
            if (c.viaSmb()) std::cout << "  over SMB at " << c.smbHost << ':' << c.smbPort;
            if (!c.remark.empty()) std::cout << "  \"" << cp1252ToUtf8(c.remark) << '"';
            std::cout << "\n";
        }
    }
    return 0;
}

int journal(const std::string& dir, const std::optional<std::string>& computerUtf8) {
    World w = World::load(dir);
    std::string computer = computerUtf8 ? utf8ToCp1252(*computerUtf8) : w.desc().runningComputer;
    // The name comes from the command line and is checked for form before it is used to look for
    // the computer and its journal.
    if (!isValidComputerName(computer)) throw UsageError{"invalid computer name '" + cp1252ToUtf8(computer) + "'"};
    if (!w.computerExists(computer)) throw UsageError{"no computer named " + cp1252ToUtf8(computer) + " in this world"};
    std::string text;
    host::readWorldFile(w.root(), w.journalFile(computer), kMaxJournalBytes, "journal.log", text);
    std::cout << text;
    return 0;
}

void printServed(const SmbServers& servers) {
    // The server list gives names and ports; the share names come from the world's description,
    // loaded afresh from the served folder.
    const World w = World::load(servers.worldRoot());
    for (const auto& s : servers.servers()) {
        std::cout << "\\\\" << cp1252ToUtf8(s.computer) << "  127.0.0.1:" << s.port << "  shares";
        if (const ComputerDesc* c = w.findComputer(s.computer))
            for (const auto& share : c->shares) std::cout << ' ' << cp1252ToUtf8(share.name);
        std::cout << "\n";
    }
    for (const auto& line : servers.notServed()) std::cout << "no server: " << cp1252ToUtf8(line) << "\n";
    // Output to a pipe or a file is buffered, so without the flush a program waiting for the ports
    // could see nothing while serve keeps running.
    std::cout.flush();
}

// serve DIR [--base-port N] [--detach] | serve --stop DIR
int serve(const std::vector<std::string>& args) {
    std::optional<std::string> dir;
    bool stop = false, detach = false;
    SmbServeOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--stop") {
            stop = true;
        } else if (a == "--detach") {
            detach = true;
        } else if (a == "--base-port" || a.rfind("--base-port=", 0) == 0) {
            std::string v;
            if (a == "--base-port") {
                if (i + 1 >= args.size()) throw UsageError{"--base-port needs a value"};
                v = args[++i];
            } else {
                v = a.substr(std::strlen("--base-port="));
            }
            // The order of these tests matters: with at most five characters, all digits,
            // std::stoul can neither throw nor overflow. "99999" gets as far as the range test and
            // is refused there, which also makes the cast to uint16_t exact.
            if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(v) < 1 || std::stoul(v) > 65535)
                throw UsageError{"--base-port wants a port from 1 to 65535, not '" + v + "'"};
            options.basePort = static_cast<uint16_t>(std::stoul(v));
        } else if (a.rfind("--", 0) == 0) {
            throw UsageError{"serve: unknown option " + a};
        } else if (dir) {
            throw UsageError{"serve takes one world folder"};
        } else {
            dir = a;
        }
    }
    if (!dir) throw UsageError{"serve needs a world folder"};
    // Decided after all arguments are read, so --stop may stand before or after the folder.
    // Finding no server to stop is not an error and also returns 0.
    if (stop) {
        if (detach || options.basePort != kDefaultSmbBasePort)
            throw UsageError{"serve --stop takes only the world folder"};
        const auto stopped = stopRecordedSmbServers(*dir);
        for (const auto& c : stopped) std::cout << "stopped the SMB server of " << cp1252ToUtf8(c) << "\n";
        if (stopped.empty()) std::cout << "no SMB server was running for this world\n";
        return 0;
    }
    if (detach) {
        // Must be set before the start, since this process, the parent of the servers, returns
        // soon afterwards and they have to outlive it. release() below then lets go of them
        // without stopping them.
        options.endWithParent = false;
        SmbServers servers = SmbServers::start(*dir, options);
        printServed(servers);
        std::cout << "serving in the background: tvmworld serve --stop " << *dir << " stops them\n";
        servers.release();
        return 0;
    }
    // Signals are taken in turn below; blocked from now on, a Ctrl-C during
    // the start stops the servers as soon as they are up (smbd gets a clean mask).
    sigset_t wanted;
    sigemptyset(&wanted);
    // SIGCHLD is in the set so that the end of a server wakes the wait below at once. It has to be
    // blocked like the others, because sigtimedwait is meant for signals that are blocked.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&wanted, sig);
    sigprocmask(SIG_BLOCK, &wanted, nullptr);
    SmbServers servers = SmbServers::start(*dir, options);
    printServed(servers);
    std::cout << "serving until Ctrl-C (or tvmworld serve --stop " << *dir << ")" << std::endl;
    size_t running = servers.servers().size();
    int status = 0;
    // Runs until a stop signal arrives or the last server has ended; if none was started, it is
    // skipped and the status is 0.
    while (running > 0) {
        // The one-second limit makes the loop look for ended servers even without a signal.
        // Pending SIGCHLDs merge into one, so a single wake-up may stand for several servers, and
        // the loop below goes through all that reapEnded returns.
        timespec second{1, 0};
        const int sig = sigtimedwait(&wanted, nullptr, &second);
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) break;
        for (const auto& c : servers.reapEnded()) {
            std::cerr << "tvmworld: the SMB server of " << cp1252ToUtf8(c) << " ended\n";
            --running;
            // A server that ends by itself makes the exit status 1, even if the others go on until
            // Ctrl-C.
            status = 1;
        }
    }
    servers.stop();
    std::cout << "SMB servers stopped" << std::endl;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments are taken as UTF-8 from here on; names are turned into cp1252 where they enter
    // a world.
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) {
            std::cerr << kUsage;
            return 2;
        }
        if (args[0] == "--help" || args[0] == "-h") {
            std::cout << kUsage;
            return 0;
        }
        const std::string cmd = args[0];
        // Handled before the folder check because serve reads its own arguments, where an option
        // may come before the folder, as in "serve --stop DIR".
        if (cmd == "serve") return serve(std::vector<std::string>(args.begin() + 1, args.end()));
        if (args.size() < 2) throw UsageError{cmd + " needs a world folder"};
        const std::string dir = args[1];
        std::vector<std::string> rest(args.begin() + 2, args.end());
        if (cmd == "init") return init(dir, rest);
        if (cmd == "show") {
            if (!rest.empty()) throw UsageError{"show takes only the world folder"};
            return show(dir);
        }
        if (cmd == "journal") {
            if (rest.size() > 1) throw UsageError{"journal takes the world folder and at most one computer"};
            return journal(dir, rest.empty() ? std::nullopt : std::optional<std::string>(rest[0]));
        }
        if (cmd == "reset") {
            if (!rest.empty()) throw UsageError{"reset takes only the world folder"};
            return reset(dir);
        }
        throw UsageError{"unknown command '" + cmd + "' (init, show, journal, reset or serve)"};
    } catch (const UsageError& e) {
        // Exit status 2 marks a wrong command line or plan, and 1 a failure while carrying it out.
        // UsageError is a plain struct and not a std::exception, so it needs this handler of its
        // own.
        std::cerr << "tvmworld: " << e.text << "\n";
        return 2;
    } catch (const tvm::TvmError& e) {
        // The text of a TvmError is in cp1252 and is converted for the terminal, while UsageError
        // already holds UTF-8. This handler has to stay ahead of the general one, which prints
        // what() unconverted.
        std::cerr << "tvmworld: " << tvm::cp1252ToUtf8(e.text()) << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "tvmworld: " << e.what() << "\n";
        return 1;
    }
}
