// tvmworld: makes and inspects worlds (see docs/world.md; "tvmworld --help"
// and "tvmworld COMMAND --help" give the whole command line).
//
//   tvmworld init DIR [options]     a new world (default: POSTE1 running
//                                   Windows 98, neighbours POSTE2 and POSTE3)
//   tvmworld show DIR               summary of a world
//   tvmworld journal DIR [COMPUTER] the journal of a computer (default: the running one)
//   tvmworld journal DIR --all      every computer's journal, computer by computer
//   tvmworld reset DIR              the world made again from the plan kept in DIR/plan.cfg
//   tvmworld serve DIR [--base-port N] [--detach]
//                                   one Samba smbd per switched-on computer with shares, on
//                                   127.0.0.1; until Ctrl-C, or until "serve --stop DIR"
//   tvmworld serve --stop DIR       stops the servers of a detached serve
//   tvmworld lan up|status|down DIR the world's computers as hosts of a LAN of
//                                   network namespaces, with nmbd and smbd each
//   tvmworld lan exec DIR -- PROG.. a program inside the running computer's host
//   tvmworld lan fault DIR COMPUTER off|on|cut|mend|loss PCT|slow MS
//
// init and reset build the world beside the old one and move it into place
// under the world's lock (worldtools/world_remake.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "package/sample_medium.h"
#include "platform/errors.h"
#include "platform/host/host_io.h"
#include "platform/journal.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "worldtools/samba_launcher.h"
#include "platform/text.h"
#include "platform/work_lock.h"
#include "platform/world/world.h"
#include "worldtools/world_remake.h"
#include "worldtools/worldgen.h"
#include "tools/cli.h"
#include "worldtools/lan.h"

namespace {

using namespace tvm;
using namespace tvm::platform;

// A mistake of the user: one line on stderr, exit status 2.
struct UsageError {
    std::string text;  // UTF-8
};

// The keys are lower case and the input is lowered first, so "XP" and "xp" both match. Anything
// else, the empty string included, gives nullopt, and the caller words the error because only it
// knows which option was being read.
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
    // The first colon decides, so the value may hold more of them: "POSTE2:Salle 3: atelier" gives
    // "POSTE2" and "Salle 3: atelier". The share option relies on this and cuts the rest again
    // itself.
    size_t colon = v.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == v.size())
        throw UsageError{"--" + option + " wants COMPUTER:VALUE, not '" + v + "'"};
    return {v.substr(0, colon), v.substr(colon + 1)};
}

// The options in the order they were given, with config files already replaced by their contents.
// Nothing is interpreted here: buildSpec turns the list into a world, and the same list is written
// out as the plan, so both come from one source.
struct InitOptions {
    std::vector<std::pair<std::string, std::string>> ops;  // option name, value (UTF-8)
};

// The options of init, on its command line and in a config file or plan.
struct InitOptionInfo {
    const char* name;
    const char* valueName;  // nullptr: a flag
    const char* help;
};
// main keeps a vector of CLI options in the same order as these rows and finds a row by its index,
// so the two must be filled together.
const InitOptionInfo kInitOptions[] = {
    {"computer", "NAME[:FLAVOUR][:off]",
     "A computer of the world (repeated, in order; replaces the default three); the first is the running one"},
    {"running", "NAME", "The computer the installer runs on, when not the first"},
    {"windows", "FLAVOUR", "The Windows of every computer that names none: me, 98, 95, nt4, 2000 or xp"},
    {"share", "COMPUTER:SHARE:DRIVE", "A share (repeated); the first of a computer replaces its default share C"},
    {"no-shares", "COMPUTER", "The computer shares nothing"},
    {"workgroup", "COMPUTER:NAME", "Its workgroup (default ECOLE)"},
    {"remark", "COMPUTER:TEXT", "Its \"net view\" remark"},
    {"off", "COMPUTER", "Switched off"},
    {"no-network", nullptr, "No network at all"},
    {"org", "TEXT", "RegisteredOrganization of the running computer"},
    {"medium", "PATH", "The medium folder (default D:\\), e.g. C:\\SETUP"},
    {"empty-medium", nullptr, "Leave the medium folder empty (default: the sample medium)"},
    {"example", "NAME", "Start from an example world: default, trouble, winme, nt, floppy or large"},
    {"config", "FILE", "More options from FILE, one a line without the dashes (\"computer POSTE2:me\")"},
};

// An exact, case-sensitive match. The pointer leads into the static table, so it stays valid for
// the whole run; nullptr means the name is unknown.
const InitOptionInfo* findOption(const std::string& name) {
    for (const auto& o : kInitOptions)
        if (name == o.name) return &o;
    return nullptr;
}

// Config files and plans hold a few lines; this is far beyond any of them.
constexpr size_t kMaxConfigBytes = kMaxWorldIniBytes;

// Declared ahead because the two functions call each other: addOption reads a config file through
// readConfigText, which hands each of its lines back to addOption.
void readConfigText(const std::string& text, const std::string& label, InitOptions& opts, int depth, bool isPlan);

// A value is trimmed of blanks at both ends, on the command line as in a
// file, so that the plan written from it makes the same world again.
void addOption(const std::string& name, const std::string& rawValue, InitOptions& opts, int depth) {
    const InitOptionInfo* info = findOption(name);
    if (!info) throw UsageError{"unknown option --" + name};
    std::string value = rawValue;
    const size_t b = value.find_first_not_of(" \t");
    // For "  POSTE2:me " the first kept character is at 2 and the last at 10, so 9 characters
    // remain: "POSTE2:me". A value of blanks alone has no first position and becomes empty, which
    // the next check refuses for an option that wants a value.
    value = b == std::string::npos ? std::string() : value.substr(b, value.find_last_not_of(" \t") - b + 1);
    if (info->valueName && value.empty()) throw UsageError{"--" + name + " needs a value"};
    if (name == "config") {
        // The command line is depth 0 and each file's lines are one deeper. A fifth nested file
        // can still be opened, from depth 4, but a config line inside it is at depth 5 and is
        // refused. This also ends the recursion when a file names itself.
        if (depth > 4) throw UsageError{"--config files include each other too deeply"};
        // A file the user names may be a pipe (--config <(...)): read as it comes, within the cap.
        std::ifstream in(value, std::ios::binary);
        if (!in) throw UsageError{"cannot read config file " + value};
        std::string text;
        char buf[65536];
        // The last block is usually short, which makes read() fail although it delivered bytes, so
        // gcount() is asked as well. With 70000 bytes the first pass takes 65536, the second 4464,
        // and the third gets nothing and ends the loop.
        while (in.read(buf, sizeof buf) || in.gcount() > 0) {
            text.append(buf, static_cast<size_t>(in.gcount()));
            // Checked after every block, not at the end, so an endless pipe is given up at most
            // one buffer past the cap. A file of exactly the cap is still accepted.
            if (text.size() > kMaxConfigBytes)
                throw UsageError{"config file " + value + ": larger than " + std::to_string(kMaxConfigBytes) +
                                 " bytes"};
        }
        // The loop ends in the same way at the end of the file and on a read error; only the bad
        // bit tells them apart. Without this check a file cut short by an error would count as
        // complete.
        if (in.bad()) throw UsageError{"cannot read config file " + value};
        // The lines of the file land in opts at the place where the config option stood, so
        // options after it on the command line still come later in the list.
        readConfigText(text, value, opts, depth + 1, false);
        // The config option itself is not recorded. The plan therefore holds the options the file
        // contained, and a reset does not need that file again.
        return;
    }
    opts.ops.emplace_back(name, value);
}

void readConfigText(const std::string& text, const std::string& label, InitOptions& opts, int depth, bool isPlan) {
    size_t pos = 0;
    int n = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        // A last line without a newline is taken like the others: pos then moves to the end of the
        // text and the loop stops.
        pos = eol == std::string::npos ? text.size() : eol + 1;
        // Counted before blank and comment lines are skipped, so the number in a message is the
        // one an editor shows.
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t b = line.find_first_not_of(" \t");
        // A comment mark counts only as the first character after the blanks. Later in the line it
        // belongs to the value, so "remark POSTE2:Salle #3" keeps its "#3".
        if (b == std::string::npos || line[b] == '#' || line[b] == ';') continue;
        line = line.substr(b);
        // Leading dashes are tolerated, so an option copied from a command line works as well. The
        // name must still be followed by a blank: "--computer=POSTE2" would be looked up as one
        // unknown name.
        if (line.rfind("--", 0) == 0) line = line.substr(2);
        size_t sp = line.find_first_of(" \t");
        std::string name = line.substr(0, sp);
        // The value still starts with the blank that ended the name; addOption trims it.
        std::string value = sp == std::string::npos ? std::string() : line.substr(sp);
        const std::string where = label + ", line " + std::to_string(n) + ": ";
        const InitOptionInfo* info = findOption(name);
        if (!info) throw UsageError{where + "unknown option '" + name + "'"};
        const bool empty = value.find_first_not_of(" \t") == std::string::npos;
        if (info->valueName && empty) throw UsageError{where + "option '" + name + "' needs a value"};
        // addOption does not refuse a value given to a flag, so this is the only check that stops
        // a line such as "no-network yes".
        if (!info->valueName && !empty) throw UsageError{where + "option '" + name + "' takes no value"};
        // A plan is a world file: it names no other file to read.
        if (isPlan && name == "config") throw UsageError{where + "a plan holds no 'config' line"};
        addOption(name, value, opts, depth);
    }
}

// Goes over the options several times, because some must take effect before others wherever they
// stand: first the example, which replaces the whole starting plan, then the computers, then
// whatever refers to a computer by name, and last the default Windows and the organisation. Within
// one pass the given order counts, and for a single setting the last one wins. Option values are
// UTF-8; the plan's strings are CP1252.
WorldSpec buildSpec(const InitOptions& opts) {
    WorldSpec plan = defaultWorldSpec();
    bool exampleGiven = false;
    for (const auto& [name, value] : opts.ops) {
        if (name != "example") continue;
        if (exampleGiven) throw UsageError{"--example given twice"};
        auto example = exampleWorldSpec(value);
        if (!example)
            throw UsageError{"--example wants default, trouble, winme, nt, floppy or large, not '" + value + "'"};
        plan = *example;
        exampleGiven = true;
    }
    std::optional<WindowsFlavour> defaultFlavour;
    // Runs parallel to plan.computers: entry i says whether computer i keeps its own Windows when
    // --windows is given. It is filled only once, either with the explicit computers or from the
    // starting plan, so that the indexes agree.
    std::vector<bool> ownFlavour;
    bool explicitComputers = false;

    // Looks a computer up without regard to case. The reference points into plan.computers, so it
    // may be used only after the pass that adds computers, when the vector no longer grows.
    auto findComputer = [&](const std::string& option, const std::string& nameUtf8) -> ComputerSpec& {
        std::string name = utf8ToCp1252(nameUtf8);
        for (auto& c : plan.computers)
            if (equalsNoCase(c.name, name)) return c;
        throw UsageError{"--" + option + ": no computer named " + nameUtf8};
    };

    // Computers first, so that the other options may name them in any order.
    for (const auto& [name, value] : opts.ops) {
        if (name != "computer") continue;
        // The first --computer drops every computer of the default or example plan, and the
        // running computer's name with them, since it could name one that is gone. Later ones only
        // add. Other settings of an example remain.
        if (!explicitComputers) {
            plan.computers.clear();
            plan.runningComputer.clear();
            explicitComputers = true;
        }
        ComputerSpec c;
        std::vector<std::string> parts;
        size_t start = 0;
        // Cuts the value at every colon and keeps empty pieces: "POSTE2:me:off" gives three parts,
        // and "POSTE2:" gives "POSTE2" and an empty part, which is then refused as neither a
        // flavour nor off.
        while (true) {
            size_t colon = value.find(':', start);
            parts.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        c.name = utf8ToCp1252(parts[0]);
        // A NetBIOS computer name has room for 15 characters. The check is made on the CP1252
        // form, where each character is one byte.
        if (!isValidNetName(c.name, 15)) throw UsageError{"--computer: invalid computer name '" + parts[0] + "'"};
        bool flavourGiven = false;
        for (size_t i = 1; i < parts.size(); ++i) {
            if (lowerAscii(parts[i]) == "off") {
                // "off" may stand before or after the flavour. A second flavour falls through to
                // the error, so "POSTE2:me:xp" is refused and neither one silently wins.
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
    // The computers of the default world all take --windows. Those of an example take it only
    // where they run Windows 98, so a computer that an example gives another Windows keeps it.
    if (!explicitComputers)
        for (const auto& c : plan.computers)  // an example's own Windows stays
            ownFlavour.push_back(exampleGiven && c.windows != WindowsFlavour::Win98);

    std::vector<std::string> sharesSet;  // computers whose default share was replaced
    // The main pass. The three names skipped first are dealt with elsewhere: example and computer
    // above, empty-medium in makeWorld.
    for (const auto& [name, value] : opts.ops) {
        if (name == "computer" || name == "example" || name == "empty-medium") continue;
        if (name == "running") {
            // Stores the name as the plan spells it, not as it was typed: "--running poste2"
            // records "POSTE2".
            plan.runningComputer = findComputer(name, value).name;
        } else if (name == "windows") {
            auto f = parseFlavour(value);
            if (!f) throw UsageError{"--windows wants me, 98, 95, nt4, 2000 or xp, not '" + value + "'"};
            // Only remembered here and applied after the loop, so its place among the options does
            // not matter.
            defaultFlavour = f;
        } else if (name == "share") {
            auto [computer, rest] = splitPair(name, value);
            // In "POSTE2:DOCS:D" splitPair leaves "DOCS:D", and the last colon parts the share
            // from its drive. "POSTE2::C" leaves ":C", whose colon at 0 means an empty share name
            // and is refused.
            size_t colon = rest.rfind(':');
            if (colon == std::string::npos || colon == 0)
                throw UsageError{"--share wants COMPUTER:SHARE:DRIVE, not '" + value + "'"};
            std::string share = utf8ToCp1252(rest.substr(0, colon));
            std::string drive = rest.substr(colon + 1);
            if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0])))
                throw UsageError{"--share " + value + ": the drive must be one letter"};
            if (!isValidNetName(share, 12)) throw UsageError{"--share " + value + ": invalid share name"};
            ComputerSpec& c = findComputer(name, computer);
            // The first --share for a computer clears the shares it started with, and the later
            // ones add to it. sharesSet remembers which computers have been cleared; without it
            // each share would wipe out the one before.
            bool first = true;
            for (const auto& s : sharesSet)
                if (equalsNoCase(s, c.name)) first = false;
            if (first) {
                c.shares.clear();
                sharesSet.push_back(c.name);
            }
            for (const auto& s : c.shares)
                if (equalsNoCase(s.name, share)) throw UsageError{"--share " + value + ": shared twice"};
            char d = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
            c.shares.push_back({share, d});
            // Sharing a drive the computer lacks also gives it that drive, so that the share has
            // something to stand on. The letter is upper case by now, and a drive already present
            // is not added twice.
            if (std::find(c.drives.begin(), c.drives.end(), d) == c.drives.end()) c.drives.push_back(d);
        } else if (name == "no-shares") {
            // Order matters here: shares given before this option are dropped, while a --share
            // after it starts from the empty list.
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
    // With "--computer A:xp --computer B --windows me", ownFlavour is {true, false}: A stays on XP
    // and B gets ME.
    if (defaultFlavour)
        for (size_t i = 0; i < plan.computers.size(); ++i)
            if (!ownFlavour[i]) plan.computers[i].windows = *defaultFlavour;
    for (const auto& [name, value] : opts.ops) {
        if (name != "org") continue;
        // Every computer's organisation is cleared first, so that only the running one has any,
        // even where an example set another. This waits until after the main pass because
        // --running may follow --org.
        for (auto& c : plan.computers) c.organisation.clear();
        // An empty runningComputer stands for the first computer. The name is CP1252 here, so it
        // is converted back to UTF-8 for findComputer, which expects text as the user types it.
        std::string running = plan.runningComputer.empty() ? plan.computers.front().name : plan.runningComputer;
        findComputer(name, cp1252ToUtf8(running)).organisation = utf8ToCp1252(value);
    }
    return plan;
}

// Makes the world of `opts` in the folder `root`, with its sample medium,
// and its plan when `withPlan`.
World makeWorld(const fs::path& root, const InitOptions& opts, bool withPlan) {
    // buildSpec runs before createWorld, so a bad option throws while the folder is still
    // untouched.
    WorldSpec plan = buildSpec(opts);
    World w = createWorld(root, plan);
    if (withPlan) writeWorldPlan(w.root(), opts.ops);
    const bool emptyMedium =
        std::any_of(opts.ops.begin(), opts.ops.end(), [](const auto& op) { return op.first == "empty-medium"; });
    if (!emptyMedium) {
        // The sample medium is written with the new world as the current session, because its
        // target is a Windows path inside that world, such as D:\, and not a host path.
        ScopedSession session(std::make_shared<Session>(w));
        // A failure here is only a warning: the world is kept and the exit status does not change.
        if (!tvm::package::WriteSampleMedium(w.desc().mediumFolder))
            std::cerr << "tvmworld: the sample medium could not be written to " << cp1252ToUtf8(w.desc().mediumFolder)
                      << "\n";
        // Done last within the session, so that the running computer's journal starts empty
        // whatever setting up the medium left in it.
        clearJournal(w.desc().runningComputer);
    }
    return w;
}

// Checks what makeWorld would refuse, before any folder is touched.
void checkOptions(const InitOptions& opts) {
    // The plan holds one option a line. A value with a line break would come back from plan.cfg as
    // two lines, the second read as an option of its own.
    for (const auto& [name, value] : opts.ops)
        if (value.find_first_of("\r\n") != std::string::npos)
            throw UsageError{"--" + name + ": a value cannot hold a line break"};
    // Called only for the errors it throws; the spec is dropped, and makeWorld builds it again
    // from the same options.
    buildSpec(opts);
}

// Builds the world of `opts` beside the one in `root`, then puts it in
// place. Called with the world's lock held.
World remake(const fs::path& root, const InitOptions& opts, bool withPlan) {
    return remakeWorld(
        root, [&](const fs::path& folder) { makeWorld(folder, opts, withPlan); }, withPlan);
}

// The options are checked before the disk is touched, so a mistake on the command line leaves no
// folder behind. After that come the folder, the lock, the check for an existing world, and the
// build.
int init(const fs::path& root, const InitOptions& opts) {
    checkOptions(opts);
    std::error_code ec;
    // symlink_status does not follow a link, so a link that leads nowhere also counts as existing
    // and is refused here as not a folder.
    if (fs::exists(fs::symlink_status(root, ec)) && !fs::is_directory(root, ec))
        throw WorldError(utf8ToCp1252(root.string()) + " is not a folder");
    // True only when the folder was created by this call. A folder that was there already gives
    // false without an error, and the cleanup below then leaves it alone.
    const bool madeFolder = fs::create_directories(root, ec);
    if (ec) throw WorldError("cannot create " + utf8ToCp1252(root.string()) + ": " + ec.message());
    // Refused, the folder is another run's: it stays.
    const RemakeLock lock(root);
    try {
        // The mark says the world there is unfinished: init takes the folder again.
        if (holdsWorld(root)) throw WorldError(utf8ToCp1252(root.string()) + " already holds a world");
        World w = remake(root, opts, true);
        std::cout << "world created in " << root.string() << " (running computer "
                  << cp1252ToUtf8(w.desc().runningComputer) << ")\n";
        return 0;
    } catch (...) {
        // The error of the removal goes into ec and is ignored, so the exception that led here is
        // the one main reports.
        if (madeFolder) fs::remove(root, ec);  // only when still empty
        throw;
    }
}

// Everything that can refuse the reset comes before remake: the folder, the lock, running servers,
// then the plan, which is read whole into memory. A refusal at any of these steps leaves the old
// world as it was.
int reset(const fs::path& root) {
    const std::string dir = root.string();
    std::error_code ec;
    const std::string noPlan =
        dir + " has no " + kWorldPlanFile + " (not made by tvmworld init): make it again with tvmworld init";
    if (!fs::is_directory(root, ec)) throw UsageError{noPlan};
    // Taken before the servers and the plan are looked at, so that what is checked here is still
    // true when the world is rebuilt.
    const RemakeLock lock(root);
    // Servers would go on exporting drive folders that are made anew under them.
    if (!runningSmbServers(root).empty())
        throw UsageError{"SMB servers run for this world: tvmworld serve --stop " + dir + " first"};
    // The plan is read and checked before anything is touched; it stays as it is.
    std::string text;
    if (!host::readWorldFile(root, root / kWorldPlanFile, kMaxConfigBytes, kWorldPlanFile, text))
        throw UsageError{noPlan};
    InitOptions opts;
    readConfigText(text, kWorldPlanFile, opts, 0, true);
    checkOptions(opts);
    // withPlan is false because the existing plan.cfg is the source of this build and must not be
    // written again from the parsed options, which would lose its comments.
    World w = remake(root, opts, false);
    std::cout << "world reset in " << dir << " (running computer " << cp1252ToUtf8(w.desc().runningComputer) << ")\n";
    return 0;
}

// Windows 9x and NT keep the product name under different keys, so both are tried and the first
// value that is not empty is used.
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
    // Computers are printed by workgroup, in the order of the workgroup list, by going over all
    // computers once for each group. Names are compared without regard to case, so "ecole" and
    // "ECOLE" make one group.
    for (const auto& wg : d.network.workgroups) {
        std::cout << "workgroup " << cp1252ToUtf8(wg) << ":\n";
        for (const auto& c : d.network.computers) {
            if (!equalsNoCase(c.workgroup, wg)) continue;
            std::cout << "  " << cp1252ToUtf8(c.name) << (c.switchedOn ? "" : " (off)");
            const auto folder = folders.find(c.name);
            // A computer can be described on the network without having a folder. Its registry and
            // drives cannot be read then, so the line ends here.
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

// A computer's journal, or with `all` every computer's that has a folder,
// in network.ini order, each under a heading "==> NAME <==".
int journal(const std::string& dir, const std::optional<std::string>& computerUtf8, bool all) {
    World w = World::load(dir);
    if (all) {
        const ComputerFolders folders(w);
        bool first = true;
        for (const auto& c : w.desc().network.computers) {
            const auto folder = folders.find(c.name);
            if (!folder) continue;
            std::string text;
            // The result is not tested: a computer without a journal yet gets its heading with
            // nothing under it, and the listing goes on.
            host::readWorldFile(w.root(), *folder / "journal.log", kMaxJournalBytes, "journal.log of " + c.name, text);
            std::cout << (first ? "" : "\n") << "==> " << cp1252ToUtf8(c.name) << " <==\n" << text;
            // A journal that does not end in a newline gets one, so that the next heading starts
            // on its own line.
            if (!text.empty() && text.back() != '\n') std::cout << '\n';
            first = false;
        }
        return 0;
    }
    std::string computer = computerUtf8 ? utf8ToCp1252(*computerUtf8) : w.desc().runningComputer;
    // The name is checked before it is used to look for a folder or to build the journal's path.
    // The same check covers the running computer's name, which comes from the world's own files.
    if (!isValidComputerName(computer)) throw UsageError{"invalid computer name '" + cp1252ToUtf8(computer) + "'"};
    if (!w.computerExists(computer)) throw UsageError{"no computer named " + cp1252ToUtf8(computer) + " in this world"};
    std::string text;
    host::readWorldFile(w.root(), w.journalFile(computer), kMaxJournalBytes, "journal.log", text);
    std::cout << text;
    return 0;
}

// The server list has computers and ports but not the names of the shares, so the world is loaded
// again to find them. The output is flushed at the end because serve may then wait for hours, and
// a reader on a pipe would see nothing until it ended.
void printServed(const SmbServers& servers) {
    const World w = World::load(servers.worldRoot());
    for (const auto& s : servers.servers()) {
        std::cout << "\\\\" << cp1252ToUtf8(s.computer) << "  127.0.0.1:" << s.port << "  shares";
        if (const ComputerDesc* c = w.findComputer(s.computer))
            for (const auto& share : c->shares) std::cout << ' ' << cp1252ToUtf8(share.name);
        std::cout << "\n";
    }
    for (const auto& line : servers.notServed()) std::cout << "no server: " << cp1252ToUtf8(line) << "\n";
    std::cout.flush();
}

// serve DIR [--base-port N] [--detach] | serve --stop DIR
int serve(const std::string& dirArg, bool stop, bool detach, std::optional<uint16_t> basePort) {
    const std::optional<std::string> dir = dirArg;
    SmbServeOptions options;
    if (basePort) options.basePort = *basePort;
    if (stop) {
        if (detach || basePort) throw UsageError{"serve --stop takes only the world folder"};
        const auto stopped = stopRecordedSmbServers(*dir);
        for (const auto& c : stopped) std::cout << "stopped the SMB server of " << cp1252ToUtf8(c) << "\n";
        if (stopped.empty()) std::cout << "no SMB server was running for this world\n";
        return 0;
    }
    if (detach) {
        // Must be set before the start: this process returns right away, and the servers have to
        // outlive it.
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
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&wanted, sig);
    sigprocmask(SIG_BLOCK, &wanted, nullptr);
    SmbServers servers = SmbServers::start(*dir, options);
    printServed(servers);
    std::cout << "serving until Ctrl-C (or tvmworld serve --stop " << *dir << ")" << std::endl;
    size_t running = servers.servers().size();
    int status = 0;
    // Runs while at least one server is left. If none was started it is skipped, and the function
    // goes straight to the end.
    while (running > 0) {
        // The wait is limited to a second, so ended servers are looked for even without a signal.
        // Several children ending close together may leave just one pending SIGCHLD, which is also
        // why reapEnded returns a list and not a single name.
        timespec second{1, 0};
        const int sig = sigtimedwait(&wanted, nullptr, &second);
        // SIGCHLD and a timeout, where sig is -1, both go on to the reaping below. Leaving through
        // a break keeps status as it is, so a plain Ctrl-C gives 0.
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) break;
        for (const auto& c : servers.reapEnded()) {
            std::cerr << "tvmworld: the SMB server of " << cp1252ToUtf8(c) << " ended\n";
            --running;
            status = 1;
        }
    }
    servers.stop();
    std::cout << "SMB servers stopped" << std::endl;
    return status;
}

// lan fault: the fault and its value as the command line gives them.
int lanFault(const std::string& dir, const std::string& computer, const std::vector<std::string>& what) {
    using worldtools::LanFault;
    // The flag beside each fault says whether it takes a number. The lookup lowers the word first,
    // so "OFF" works too.
    static const std::map<std::string, std::pair<LanFault, bool>> faults = {
        {"off", {LanFault::Off, false}},   {"on", {LanFault::On, false}},    {"cut", {LanFault::Cut, false}},
        {"mend", {LanFault::Mend, false}}, {"slow", {LanFault::Slow, true}}, {"loss", {LanFault::Loss, true}},
    };
    const auto it = what.empty() ? faults.end() : faults.find(lowerAscii(what[0]));
    if (it == faults.end()) throw UsageError{"lan fault wants off, on, cut, mend, slow MS or loss PCT"};
    int value = 0;
    // "slow 200" wants a number and has one, so it passes. "off 5" and a bare "loss" each make the
    // two sides differ and are refused.
    if (it->second.second != (what.size() == 2) || what.size() > 2)
        throw UsageError{"lan fault " + what[0] + (it->second.second ? " wants one number" : " takes no value")};
    if (what.size() == 2) {
        const std::string& v = what[1];
        // Digits only, so no sign and no fraction. At most six of them means at most 999999, which
        // fits an int, so stoi below cannot throw.
        if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError{"lan fault " + what[0] + ": '" + v + "' is not a number"};
        value = std::stoi(v);
    }
    worldtools::lanFault(dir, utf8ToCp1252(computer), it->second.first, value);
    std::cout << computer << ": " << what[0] << (what.size() == 2 ? " " + what[1] : "") << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Makes, shows, journals, resets and serves the worlds installTVM runs on (see docs/world.md).",
                 "tvmworld"};
    tvm::tools::setUpTool(app);
    // Exactly one subcommand is parsed, which is why they can all share the one variable for DIR
    // below.
    app.require_subcommand(1);

    std::string dir;
    auto* initCmd = app.add_subcommand("init", "Make a new world in DIR (DIR may exist but must hold no world)");
    initCmd->add_option("DIR", dir, "The world folder")->required()->type_name("");
    // Filled in step with kInitOptions: the position of an option here is the index of its row
    // there.
    std::vector<CLI::Option*> initOptions;
    for (const auto& o : kInitOptions) {
        CLI::Option* opt = nullptr;
        if (o.valueName) {
            // No variable is bound to the option; its values are read from the results after
            // parsing. TakeAll keeps every repeat, where a single-value option would otherwise
            // refuse the second --computer.
            opt = initCmd->add_option(std::string("--") + o.name, o.help)
                      ->expected(1)
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                      ->type_name(o.valueName);
        } else {
            // With the override disabled, "--no-network=false" is an error and cannot pass for the
            // plain flag.
            opt = initCmd->add_flag(std::string("--") + o.name, o.help)
                      ->disable_flag_override()
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        }
        initOptions.push_back(opt);
    }

    auto* showCmd =
        app.add_subcommand("show", "Print a summary of a world: running computer, medium, network, computers");
    showCmd->add_option("DIR", dir, "The world folder")->required()->type_name("");

    std::optional<std::string> computer;
    bool all = false;
    auto* journalCmd =
        app.add_subcommand("journal", "Print a computer's journal (default: the running computer's), or every one's");
    journalCmd->add_option("DIR", dir, "The world folder")->required()->type_name("");
    // Kept so that --all can exclude it: one asks for a single journal, the other for all of them.
    auto* computerOpt =
        journalCmd->add_option("COMPUTER", computer, "The computer whose journal to print")->type_name("");
    journalCmd->add_flag("--all", all, "Every computer's journal, computer by computer")
        ->disable_flag_override()
        ->excludes(computerOpt);

    auto* resetCmd = app.add_subcommand("reset", "Make the world in DIR again from its plan (DIR/plan.cfg)");
    resetCmd->add_option("DIR", dir, "The world folder")->required()->type_name("");

    bool stop = false, detach = false;
    std::optional<uint16_t> basePort;
    auto* serveCmd = app.add_subcommand(
        "serve", "Serve the computers' shares over SMB, one Samba server each on 127.0.0.1, until Ctrl-C");
    serveCmd->add_option("DIR", dir, "The world folder")->required()->type_name("");
    // The range keeps the number within what uint16_t holds and leaves out 0. The variable is
    // optional so that serve can tell a port that was given from the default.
    auto* portOpt = serveCmd->add_option("--base-port", basePort, "The first port tried (default 10440)")
                        ->type_name("N")
                        ->check(CLI::Range(1, 65535).description(""));
    auto* detachOpt =
        serveCmd->add_flag("--detach", detach, "Start the servers and return; serve --stop DIR stops them")
            ->disable_flag_override();
    serveCmd->add_flag("--stop", stop, "Stop the servers of a detached serve")
        ->disable_flag_override()
        ->excludes(portOpt)
        ->excludes(detachOpt);

    auto* lanCmd = app.add_subcommand(
        "lan", "The world's computers as hosts of a LAN of network namespaces, browsed over NetBIOS (needs root)");
    lanCmd->require_subcommand(1);
    int lanWait = 180;
    bool lanNoWait = false;
    auto* lanUpCmd = lanCmd->add_subcommand(
        "up",
        "Build the LAN and start nmbd and smbd on each switched-on computer, until the browse lists are complete");
    lanUpCmd->add_option("DIR", dir, "The world folder")->required()->type_name("");
    lanUpCmd->add_option("--wait", lanWait, "Seconds the browse lists may take to be complete (default 180)")
        ->type_name("S")
        ->check(CLI::Range(1, 3600).description(""));
    lanUpCmd->add_flag("--no-wait", lanNoWait, "Return once the daemons are started")->disable_flag_override();
    auto* lanStatusCmd =
        lanCmd->add_subcommand("status", "Each computer's address, daemons and faults, and what each master lists");
    lanStatusCmd->add_option("DIR", dir, "The world folder")->required()->type_name("");
    std::optional<std::string> lanOn;
    std::vector<std::string> lanProgram;
    auto* lanExecCmd = lanCmd->add_subcommand(
        "exec", "Run a program inside the running computer's host, with TVM_WORLD set (as the sudo user)");
    lanExecCmd->add_option("DIR", dir, "The world folder")->required()->type_name("");
    lanExecCmd->add_option("--on", lanOn, "Another computer's host")->type_name("COMPUTER");
    lanExecCmd->add_option("PROGRAM", lanProgram, "The program and its arguments, after --")->required()->type_name("");
    std::string lanComputer;
    std::vector<std::string> lanWhat;
    auto* lanFaultCmd = lanCmd->add_subcommand(
        "fault",
        "Switch a computer off or on, cut or mend its cable, slow its link by MS or lose PCT % of its packets");
    lanFaultCmd->add_option("DIR", dir, "The world folder")->required()->type_name("");
    lanFaultCmd->add_option("COMPUTER", lanComputer, "The computer")->required()->type_name("");
    // One or two words are let through here; whether the fault needs its number is decided in
    // lanFault, which knows each fault.
    lanFaultCmd->add_option("FAULT", lanWhat, "off, on, cut, mend, slow MS or loss PCT")
        ->required()
        ->expected(1, 2)
        ->type_name("");
    auto* lanDownCmd =
        lanCmd->add_subcommand("down", "Stop everything the LAN started and remove its namespaces (safe to repeat)");
    lanDownCmd->add_option("DIR", dir, "The world folder")->required()->type_name("");

    initCmd->footer("FLAVOUR: me, 98, 95, nt4, 2000 or xp. Values are UTF-8; blanks around them are dropped.");
    app.footer(
        "Exit status: 0 done, 1 a world that cannot be made or read, 2 a wrong command line.\n"
        "\"tvmworld COMMAND --help\" gives the options of a command.");

    // A value of 0 or more is an exit status and ends the program here; a negative one means that
    // a command was parsed and is to be run.
    if (const int done = tvm::tools::parseCommandLine(app, argc, argv); done >= 0) return done;

    try {
        if (initCmd->parsed()) {
            InitOptions opts;
            std::map<const CLI::Option*, size_t> taken;
            // The options must reach buildSpec in the order they were typed, across different
            // names. parse_order() lists an option once for each time it appeared, and taken
            // counts how many of its values are used up: in "--computer A --off A --computer B"
            // the third entry takes value 1, which is B.
            for (const CLI::Option* opt : initCmd->parse_order()) {
                const auto it = std::find(initOptions.begin(), initOptions.end(), opt);
                if (it == initOptions.end()) continue;  // DIR
                const InitOptionInfo& info = kInitOptions[it - initOptions.begin()];
                const size_t i = taken[opt]++;
                // Flags pass an empty value. The command line starts at depth 0, from which config
                // files count their nesting.
                addOption(info.name, info.valueName && i < opt->results().size() ? opt->results()[i] : "", opts, 0);
            }
            return init(dir, opts);
        }
        if (showCmd->parsed()) return show(dir);
        if (journalCmd->parsed()) return journal(dir, computer, all);
        if (resetCmd->parsed()) return reset(dir);
        if (serveCmd->parsed()) return serve(dir, stop, detach, basePort);
        if (lanUpCmd->parsed()) {
            worldtools::LanUpOptions o;
            o.wait = std::chrono::seconds(lanWait);
            // With --no-wait the call returns once the daemons run, and the --wait limit has
            // nothing to bound.
            o.waitForLists = !lanNoWait;
            o.progress = &std::cout;
            const auto computers = worldtools::lanUp(dir, o);
            for (const auto& c : computers)
                std::cout << cp1252ToUtf8(c.name) << "  " << c.address << (c.switchedOn ? "" : "  (off)") << "\n";
            std::cout << "LAN up: tvmworld lan down " << dir << " takes it down\n";
            return 0;
        }
        if (lanStatusCmd->parsed()) {
            std::cout << worldtools::lanStatus(dir);
            return 0;
        }
        if (lanExecCmd->parsed()) worldtools::lanExec(dir, lanOn, lanProgram);
        if (lanFaultCmd->parsed()) return lanFault(dir, lanComputer, lanWhat);
        if (lanDownCmd->parsed()) {
            const auto done = worldtools::lanDown(dir);
            for (const auto& line : done) std::cout << line << "\n";
            if (done.empty()) std::cout << "no LAN was up for this world\n";
            return 0;
        }
        return tvm::tools::kUsageExit;
    } catch (const worldtools::LanError& e) {
        std::cerr << "tvmworld: " << e.what() << "\n";
        return 1;
    } catch (const UsageError& e) {
        std::cerr << "tvmworld: " << e.text << "\n";
        // Mistakes found after parsing, such as an unknown computer name, end with the same status
        // as those found by the parser.
        return tvm::tools::kUsageExit;
    } catch (const tvm::TvmError& e) {
        std::cerr << "tvmworld: " << tvm::tools::englishText(e) << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "tvmworld: " << e.what() << "\n";
        return 1;
    }
}
