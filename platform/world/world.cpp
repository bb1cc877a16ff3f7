/*
 * Loads a simulated world from its root folder, writes its description back, and maps computers,
 * drives and shares to host folders. load() parses world.ini and then network.ini with one strict
 * reader, checks the result as a whole and returns a World; save() writes the same two files in a
 * form that reader accepts. Text is UTF-8 on disk and in folder names but CP1252 in memory, so
 * names are converted whenever a path is built. The lookups try the exact spelling first and list
 * the folder when that fails, ignoring ASCII case.
 */
#include "platform/world/world.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/errors.h"
#include "platform/host/host_io.h"
#include "platform/text.h"

namespace tvm::platform {

namespace {

// One "key=value" line of an .ini file, with where it came from for messages.
struct IniLine {
    // Counted from 1 over all lines of the file, blank lines and comments included, so that a
    // message points at the line an editor shows.
    int number;
    std::string key;    // lower case
    std::string value;  // CP1252, trimmed
};
// Lines stay in file order with repeated keys kept: load() decides which keys may repeat, since
// "share" may and the others may not.
struct IniSection {
    int number;
    std::string name;  // CP1252, as written
    std::vector<IniLine> lines;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
    std::string where = file;
    if (line > 0) where += ", line " + std::to_string(line);
    throw WorldError(where + ": " + what);
}

// A trailing CR is dropped as well, but a leading one is not. Text made of blanks alone gives an
// empty string, because both ends meet before substr().
std::string trimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// Valid UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // n counts the continuation bytes still to come and cp gathers the code point. For E2 82
        // AC, n is 2 and cp starts as 2, becomes 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364,
        // which is U+20AC.
        size_t n = 0;
        uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            n = 1, cp = b & 0x1Fu;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2, cp = b & 0x0Fu;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3, cp = b & 0x07u;
        } else {
            return false;
        }
        // i + n is the index of the sequence's last byte, so it has to lie below the size before
        // the loop reads that far.
        if (i + n >= s.size()) return false;  // cut short
        for (size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Each length has a smallest code point that needs it; a lower one is an overlong form. C0
        // 80 decodes to 0 with n = 1 and is refused here, although its bit patterns passed the
        // tests above.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Strict reader: sections "[name]", "key = value", comments starting with ';'
// or '#', blank lines. Anything else is an error naming file and line. The
// file itself must be a regular file of at most kMaxWorldIniBytes beneath
// the world's root, UTF-8 text without NUL, lines ended by LF or CR LF.
std::vector<IniSection> readIni(const fs::path& root, const std::string& name, const std::string& label) {
    std::string all;
    if (!host::readWorldFile(root, root / name, kMaxWorldIniBytes, label, all))
        fail(label, 0, "cannot be read (" + utf8ToCp1252((root / name).string()) + ": no such file)");
    // A UTF-8 byte order mark is dropped first; left in place it would hide the '[' of a section
    // header on the first line.
    if (all.size() >= 3 && all.compare(0, 3, "\xEF\xBB\xBF") == 0) all.erase(0, 3);
    // Without this test such a file would be taken as one long line and refused with a message
    // about a carriage return, which would not tell the user how to mend it.
    if (all.find('\r') != std::string::npos && all.find('\n') == std::string::npos)
        fail(label, 0, "lines end with CR alone (old Mac text); save it with LF or CR LF line ends");

    std::vector<IniSection> sections;
    size_t start = 0;
    int n = 0;
    while (start < all.size()) {
        size_t nl = all.find('\n', start);
        // A last line without LF ends at the end of the text; start then becomes size + 1, which
        // ends the loop.
        if (nl == std::string::npos) nl = all.size();
        std::string_view raw(all.data() + start, nl - start);
        start = nl + 1;
        ++n;
        // Exactly one CR belongs to the line end. One that remains is caught below, before
        // trimBlanks() could swallow it at the end of the line.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (raw.find('\0') != std::string_view::npos) fail(label, n, "NUL byte in the line");
        if (raw.find('\r') != std::string_view::npos) fail(label, n, "carriage return inside the line");
        if (!validUtf8(raw)) fail(label, n, "not valid UTF-8 text");
        std::string line = trimBlanks(raw);
        // Tested after trimming, so a comment may be indented. A ';' or '#' further along the line
        // is part of the value: there are no trailing comments.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // A lone "[" fails here too, since its last character is the '[' itself. The line
            // therefore has at least two characters when size() - 2 is taken below.
            if (line.back() != ']') fail(label, n, "section header without closing ']'");
            std::string sectionName = trimBlanks(std::string_view(line).substr(1, line.size() - 2));
            if (sectionName.empty()) fail(label, n, "empty section name");
            // The name keeps its case, because "[computer Name]" carries the computer's name;
            // load() lowers a copy to recognise the section.
            sections.push_back({n, utf8ToCp1252(sectionName), {}});
            continue;
        }
        // The first '=' divides the line, so a value may itself contain '=': "remark = a=b" gives
        // the value "a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos) fail(label, n, "expected 'key = value' or '[section]'");
        if (sections.empty()) fail(label, n, "value outside any section");
        std::string key = lowerAscii(trimBlanks(std::string_view(line).substr(0, eq)));
        if (key.empty()) fail(label, n, "missing key before '='");
        std::string value = utf8ToCp1252(trimBlanks(std::string_view(line).substr(eq + 1)));
        // Looks at the converted CP1252 bytes. Blanks and tabs around the value are already gone,
        // so a tab found here stands inside it and is refused.
        for (const char ch : value)
            if (static_cast<unsigned char>(ch) < 32 || ch == 127)
                fail(label, n, "control character in the value of '" + key + "'");
        sections.back().lines.push_back({n, key, std::move(value)});
    }
    return sections;
}

// Takes four spellings for each answer in any case; save() writes them back as yes or no. An empty
// value is an error and does not mean no.
bool parseBool(const std::string& label, const IniLine& l) {
    std::string v = lowerAscii(l.value);
    if (v == "yes" || v == "on" || v == "true" || v == "1") return true;
    if (v == "no" || v == "off" || v == "false" || v == "0") return false;
    fail(label, l.number, "'" + l.key + "' must be yes or no, not '" + l.value + "'");
}

// "HOST:PORT" or "HOST": an IPv4 address or a host name (letters, digits,
// '-' and '.'), port 1 to 65535, 445 when not given.
void parseSmbAddress(const std::string& label, const IniLine& l, ComputerDesc& c) {
    const std::string& v = l.value;
    const size_t colon = v.rfind(':');
    std::string hostPart = colon == std::string::npos ? v : v.substr(0, colon);
    unsigned long port = 445;
    if (colon != std::string::npos) {
        const std::string p = v.substr(colon + 1);
        // At most five digits reach stoul(), so the number is 99999 at most and cannot overflow.
        // Anything else, "host:" with nothing after the colon included, becomes port 0 and fails
        // the range test below.
        const bool digits = !p.empty() && p.size() <= 5 &&
                            std::all_of(p.begin(), p.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        port = digits ? std::stoul(p) : 0;
        if (port == 0 || port > 65535) fail(label, l.number, "smb port must be 1 to 65535, not '" + p + "'");
    }
    const bool hostOk =
        !hostPart.empty() && hostPart.size() <= 253 && std::all_of(hostPart.begin(), hostPart.end(), [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                   ch == '.';
        });
    if (!hostOk) fail(label, l.number, "smb must be HOST:PORT (for example 127.0.0.1:10446), not '" + v + "'");
    c.smbHost = hostPart;
    c.smbPort = static_cast<uint16_t>(port);
}

// Wraps isValidNetName() with a message that gives the limit: load() passes 15 for computers and
// workgroups and 12 for shares.
void checkName(const std::string& label, int line, const std::string& what, const std::string& name, size_t max) {
    if (!isValidNetName(name, max))
        fail(label, line,
             "invalid " + what + " name '" + name + "' (1 to " + std::to_string(max) +
                 " characters, not only dots, no blanks or control characters, none of \\ / : * ? \" < > | [ ] = ; , "
                 "+)");
}

// Turns a failed replacement into a WorldError carrying the system's reason, so save() needs no
// checks of its own.
void writeAtomically(const fs::path& root, const fs::path& file, const std::string& bytes) {
    int err = 0;
    if (!host::replaceFile(root, file, bytes, 0644, err))
        throw WorldError("cannot write " + utf8ToCp1252(file.string()) + " (" + std::strerror(err) + ")");
}

const char* yesNo(bool b) { return b ? "yes" : "no"; }

// Finds an existing directory entry without regard to ASCII case.
std::optional<fs::path> findNoCase(const fs::path& dir, const std::string& nameUtf8) {
    // The exact name wins when it is a folder. Otherwise the first entry in the host's listing
    // order that differs by ASCII case alone is taken, whether or not it is a folder: callers that
    // need a folder must test the result.
    std::error_code ec;
    if (fs::is_directory(dir / nameUtf8, ec)) return dir / nameUtf8;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (equalsNoCase(it->path().filename().string(), nameUtf8)) return it->path();
    }
    return std::nullopt;
}

// root/computers/<name>, spelt as `root / "computers" / name` would spell it,
// in one string with room for "/drives/L" after it.
std::string computerPath(const fs::path& root, const std::string& nameUtf8) {
    const std::string& r = root.native();
    std::string s;
    // "/computers/" takes 11 bytes and "/drives/L" takes 9, which makes the 20 extra;
    // driveFolderOf() can then append without a new allocation.
    s.reserve(r.size() + nameUtf8.size() + 20);
    s += r;
    if (!s.empty() && s.back() != '/') s += '/';
    s += "computers/";
    s += nameUtf8;
    return s;
}

// Whether `path` leads to a folder, links followed (fs::is_directory).
bool isFolder(const std::string& path) {
    // A path that cannot be examined counts as no folder, whatever the reason.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Takes the description as it stands and touches no file; reading and checking are load()'s work.
World::World(fs::path root, WorldDesc desc) : root_(std::move(root)), desc_(std::move(desc)) {}

World World::load(const fs::path& root) {
    WorldDesc desc;

    // world.ini
    {
        const std::string label = "world.ini";
        auto sections = readIni(root, "world.ini", label);
        // Flags, not the values, show whether a key was given, so a second one is caught even if
        // the first was empty or equal to a default.
        bool seen = false, seenRunning = false, seenMedium = false;
        for (const auto& s : sections) {
            if (lowerAscii(s.name) != "world") fail(label, s.number, "unknown section [" + s.name + "]");
            if (seen) fail(label, s.number, "section [world] given twice");
            seen = true;
            for (const auto& l : s.lines) {
                if (l.key == "running") {
                    if (seenRunning) fail(label, l.number, "'running' given twice");
                    seenRunning = true;
                    desc.runningComputer = l.value;
                } else if (l.key == "medium") {
                    if (seenMedium) fail(label, l.number, "'medium' given twice");
                    seenMedium = true;
                    if (!isValidMediumFolder(l.value))
                        fail(label, l.number,
                             "medium must be a Windows path such as A:\\ or C:\\SETUP, not '" + cp1252ToUtf8(l.value) +
                                 "'");
                    desc.mediumFolder = l.value;
                } else {
                    fail(label, l.number, "unknown key '" + l.key + "'");
                }
            }
        }
        if (!seenRunning || desc.runningComputer.empty())
            fail(label, 0, "'running' (the computer the installer runs on) is missing");
        if (!seenMedium) fail(label, 0, "'medium' (the medium folder) is missing");
    }

    // network.ini
    {
        const std::string label = "network.ini";
        auto sections = readIni(root, "network.ini", label);
        bool seenNetwork = false;
        std::set<std::string> names;
        for (const auto& s : sections) {
            std::string lname = lowerAscii(s.name);
            if (lname == "network") {
                if (seenNetwork) fail(label, s.number, "section [network] given twice");
                seenNetwork = true;
                std::set<std::string> keys;
                for (const auto& l : s.lines) {
                    if (!keys.insert(l.key).second) fail(label, l.number, "'" + l.key + "' given twice");
                    if (l.key == "available") {
                        desc.network.available = parseBool(label, l);
                    } else if (l.key == "discover") {
                        const std::string v = lowerAscii(l.value);
                        if (v != "file" && v != "browse")
                            fail(label, l.number, "'discover' must be file or browse, not '" + l.value + "'");
                        desc.network.browse = v == "browse";
                    } else if (l.key == "workgroups") {
                        std::string rest = l.value;
                        size_t start = 0;
                        // Uses <= so that an empty value and the piece after a last comma still
                        // get one pass.
                        while (start <= rest.size()) {
                            size_t comma = rest.find(',', start);
                            std::string wg = trimBlanks(
                                rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                            // An empty piece is let through when no comma follows it: "A,B," lists
                            // two workgroups and an empty value lists none, while "A,,B" fails in
                            // checkName().
                            if (!wg.empty() || comma != std::string::npos) {
                                checkName(label, l.number, "workgroup", wg, 15);
                                for (const auto& w : desc.network.workgroups)
                                    if (equalsNoCase(w, wg))
                                        fail(label, l.number, "workgroup '" + wg + "' listed twice");
                                desc.network.workgroups.push_back(wg);
                            }
                            if (comma == std::string::npos) break;
                            start = comma + 1;
                        }
                    } else {
                        fail(label, l.number, "unknown key '" + l.key + "' in [network]");
                    }
                }
            } else if (lname.rfind("computer ", 0) == 0) {
                ComputerDesc c;
                // "computer " is 9 characters long. The name is cut from s.name, not from the
                // lowered copy, to keep its case.
                c.name = trimBlanks(std::string_view(s.name).substr(9));
                checkName(label, s.number, "computer", c.name, 15);
                // Upper-cased, so "Alpha" and "ALPHA" clash; findComputer() ignores case and could
                // reach just the first of them.
                if (!names.insert(upperAscii(c.name)).second)
                    fail(label, s.number, "computer '" + c.name + "' described twice");
                std::set<std::string> keys;
                bool hasWorkgroup = false;
                for (const auto& l : s.lines) {
                    // "share" is the one key a computer may repeat; its names are compared with
                    // each other further down.
                    if (l.key != "share" && !keys.insert(l.key).second)
                        fail(label, l.number, "'" + l.key + "' given twice");
                    if (l.key == "workgroup") {
                        checkName(label, l.number, "workgroup", l.value, 15);
                        c.workgroup = l.value;
                        hasWorkgroup = true;
                    } else if (l.key == "on") {
                        c.switchedOn = parseBool(label, l);
                    } else if (l.key == "remark") {
                        if (l.value.size() > kMaxRemarkLength)
                            fail(label, l.number,
                                 "remark longer than " + std::to_string(kMaxRemarkLength) + " characters");
                        c.remark = l.value;
                    } else if (l.key == "share") {
                        // A valid share name holds no colon, so the last one divides name from
                        // drive: "DATA:d" gives share DATA on drive D, and "A:B:C" is refused for
                        // the name "A:B".
                        size_t colon = l.value.rfind(':');
                        if (colon == std::string::npos)
                            fail(label, l.number, "share must be NAME:DRIVE (for example C:C), not '" + l.value + "'");
                        ShareDesc sh;
                        sh.name = trimBlanks(std::string_view(l.value).substr(0, colon));
                        std::string drive = trimBlanks(std::string_view(l.value).substr(colon + 1));
                        checkName(label, l.number, "share", sh.name, 12);
                        if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0])))
                            fail(label, l.number, "share drive must be one letter, not '" + drive + "'");
                        sh.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
                        for (const auto& other : c.shares)
                            if (equalsNoCase(other.name, sh.name))
                                fail(label, l.number, "share '" + sh.name + "' given twice");
                        c.shares.push_back(sh);
                    } else if (l.key == "smb") {
                        parseSmbAddress(label, l, c);
                    } else {
                        fail(label, l.number, "unknown key '" + l.key + "' in a computer section");
                    }
                }
                // Needed because every computer's workgroup is matched against the list, or added
                // to it, once all sections are read.
                if (!hasWorkgroup) fail(label, s.number, "computer '" + c.name + "' has no 'workgroup'");
                desc.network.computers.push_back(std::move(c));
            } else {
                fail(label, s.number, "unknown section [" + s.name + "]");
            }
        }
        if (!seenNetwork) fail(label, 0, "section [network] is missing");
        // Runs after the loop because [network] may follow the computers that name its workgroups.
        // One missing from the list is added in the spelling of the first computer that uses it,
        // and save() then writes it out in full.
        for (const auto& c : desc.network.computers) {
            bool known = std::any_of(desc.network.workgroups.begin(), desc.network.workgroups.end(),
                                     [&](const std::string& w) { return equalsNoCase(w, c.workgroup); });
            if (!known) desc.network.workgroups.push_back(c.workgroup);
        }
        // A browsed network's computers are reached by name, as the network resolves it.
        if (desc.network.browse)
            for (auto& c : desc.network.computers)
                if (!c.viaSmb()) {
                    c.smbHost = c.name;
                    c.smbPort = 445;
                    // Marks the address as derived from the name: save() leaves the "smb" line
                    // out, and the next load() works it out again from "discover = browse".
                    c.smbByName = true;
                }
    }

    // desc has been moved from after this line, so the checks below read w.desc_. They need the
    // World itself, for its lookups by name and by folder.
    World w(root, std::move(desc));
    const ComputerDesc* running = w.findComputer(w.desc_.runningComputer);
    if (!running)
        fail("world.ini", 0, "running computer '" + w.desc_.runningComputer + "' is not described in network.ini");
    if (!running->switchedOn) fail("network.ini", 0, "running computer '" + running->name + "' is switched off");
    if (!w.computerExists(w.desc_.runningComputer))
        fail("world.ini", 0, "running computer '" + w.desc_.runningComputer + "' has no folder under computers/");
    // Comes after the existence test, so that a missing folder gets its own message. A folder
    // found through a link passes that test, which follows links, and is still refused here when
    // it leads out of the root.
    if (!host::isBeneath(w.root_, w.computerFolder(w.desc_.runningComputer)))
        fail("world.ini", 0, "the folder of running computer '" + w.desc_.runningComputer + "' leads out of the world");
    return w;
}

// Rebuilds both files from the description alone: comments, blank lines and key order of the files
// being replaced are not kept.
void World::save() const {
    std::string wi;
    wi += "; installTVM world: see docs/world.md\n";
    wi += "[world]\n";
    wi += "running = " + cp1252ToUtf8(desc_.runningComputer) + "\n";
    wi += "medium = " + cp1252ToUtf8(desc_.mediumFolder) + "\n";

    std::string ni;
    ni += "; installTVM network: see docs/world.md\n";
    ni += "[network]\n";
    ni += std::string("available = ") + yesNo(desc_.network.available) + "\n";
    std::string wgs;
    // Writes ", " between names; load() trims each piece, so the blank does not become part of a
    // name.
    for (const auto& w : desc_.network.workgroups) wgs += (wgs.empty() ? "" : ", ") + cp1252ToUtf8(w);
    ni += "workgroups = " + wgs + "\n";
    if (desc_.network.browse) ni += "discover = browse\n";
    for (const auto& c : desc_.network.computers) {
        ni += "\n[computer " + cp1252ToUtf8(c.name) + "]\n";
        ni += "workgroup = " + cp1252ToUtf8(c.workgroup) + "\n";
        ni += std::string("on = ") + yesNo(c.switchedOn) + "\n";
        ni += "remark = " + cp1252ToUtf8(c.remark) + "\n";
        for (const auto& s : c.shares) ni += "share = " + cp1252ToUtf8(s.name) + ":" + std::string(1, s.drive) + "\n";
        // Port 0 is "not given": written as the 445 it reads back as.
        if (c.viaSmb() && !c.smbByName)
            ni += "smb = " + c.smbHost + ":" + std::to_string(c.smbPort ? c.smbPort : 445) + "\n";
    }

    std::error_code ec;
    // The error code is not looked at here; world.ini is written next, and a failed write throws
    // before network.ini is touched.
    fs::create_directories(root_, ec);
    writeAtomically(root_, root_ / "world.ini", wi);
    writeAtomically(root_, root_ / "network.ini", ni);
}

// Gives a path even when no such folder exists, spelt as the caller spelt it; only an invalid name
// throws. Use existingComputerFolder() to learn whether the folder is there.
fs::path World::computerFolder(const std::string& computer) const {
    // A name is a folder name: "..", "." or "a/b" would lead elsewhere.
    if (!isValidComputerName(computer)) throw WorldError("invalid computer name '" + computer + "'");
    const std::string utf8 = cp1252ToUtf8(computer);
    // The folder of the exact name, when it is one, is the answer: one look,
    // without building the path a component at a time.
    std::string exact = computerPath(root_, utf8);
    if (isFolder(exact)) return fs::path(std::move(exact));
    if (auto found = findNoCase(root_ / "computers", utf8)) return *found;
    return root_ / "computers" / utf8;
}

namespace {

// World::driveFolder; `seen` is set when the answer was looked at and found a folder.
fs::path driveFolderOf(const World& world, const fs::path& root, const std::string& computer, char drive, bool& seen) {
    // Drive letters are looked up in upper case first; a folder named "c" is still found by the
    // search further down.
    std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive))));
    // computers/<exact name>/drives/<L> being a folder means both exact names
    // are folders, which is what the walk below would find first: one look
    // answers the usual case.
    if (letter[0] >= 'A' && letter[0] <= 'Z') {
        // Checked before the path is put together, as the name becomes a part of it. The slower
        // way below gets the same check from computerFolder().
        if (!isValidComputerName(computer)) throw WorldError("invalid computer name '" + computer + "'");
        std::string exact = computerPath(root, cp1252ToUtf8(computer));
        (exact += "/drives/") += letter;
        if (isFolder(exact)) {
            seen = true;
            return fs::path(std::move(exact));
        }
    }
    // Reached when the computer or drive folder is spelt in another case or is absent. With
    // neither found, the answer is the path the drive would have, in upper case.
    fs::path drives = world.computerFolder(computer) / "drives";
    if (auto found = findNoCase(drives, letter)) return *found;
    return drives / letter;
}

}  // namespace

fs::path World::driveFolder(const std::string& computer, char drive) const {
    // Required by the helper but of no use here, since the path is returned whether or not the
    // folder exists.
    bool seen = false;
    return driveFolderOf(*this, root_, computer, drive, seen);
}

std::optional<fs::path> World::existingDriveFolder(const std::string& computer, char drive) const {
    bool seen = false;
    fs::path folder = driveFolderOf(*this, root_, computer, drive, seen);
    // Skips a second look at the disk when the helper has just found the folder.
    if (!seen && !isFolder(folder.native())) return std::nullopt;
    return folder;
}

// Throws on an invalid name, as computerFolder() does, and does not look whether the file exists.
fs::path World::registryFile(const std::string& computer) const { return computerFolder(computer) / "registry.reg"; }

fs::path World::journalFile(const std::string& computer) const { return computerFolder(computer) / "journal.log"; }

bool World::computerExists(const std::string& computer) const { return existingComputerFolder(computer).has_value(); }

std::optional<fs::path> World::existingComputerFolder(const std::string& computer) const {
    // Answers an invalid name with nothing, where computerFolder() throws, so computerExists() can
    // be asked about any text.
    if (!isValidComputerName(computer)) return std::nullopt;
    const std::string utf8 = cp1252ToUtf8(computer);
    std::string exact = computerPath(root_, utf8);
    if (isFolder(exact)) return fs::path(std::move(exact));
    auto found = findNoCase(root_ / "computers", utf8);
    std::error_code ec;
    // The search may have matched a plain file of that name, so the match is tested again.
    if (found && fs::is_directory(*found, ec)) return found;
    return std::nullopt;
}

std::vector<char> World::drives(const std::string& computer) const { return drivesIn(computerFolder(computer)); }

std::vector<char> World::drivesIn(const fs::path& computerFolder) {
    std::vector<char> out;
    std::error_code ec;
    // A missing "drives" folder sets ec and leaves the loop at once, giving an empty list rather
    // than an exception.
    for (fs::directory_iterator it(computerFolder / "drives", ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.size() == 1 && std::isalpha(static_cast<unsigned char>(n[0])) && it->is_directory(ec))
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(n[0]))));
    }
    std::sort(out.begin(), out.end());
    // Folders "c" and "C" can stand side by side on a host that tells case apart; both became 'C'
    // above. unique() drops neighbours only, hence the sort first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Lists the folder once, so that many find() calls need no listing of their own. Names added to
// the disk later are not seen by this object.
ComputerFolders::ComputerFolders(const World& world) : computers_(world.root() / "computers") {
    std::error_code ec;
    for (fs::directory_iterator it(computers_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // emplace() keeps the first of several names that differ by case alone, as findNoCase()
        // does. It copies the name and so has to come before the move into exact_.
        byUpper_.emplace(upperAscii(name), name);
        exact_.insert(std::move(name));
    }
}

std::optional<fs::path> ComputerFolders::find(const std::string& computer) const {
    if (!isValidComputerName(computer)) return std::nullopt;
    const std::string utf8 = cp1252ToUtf8(computer);
    std::error_code ec;
    // The list may be older than the disk, and it holds plain files too, so the folder is tested
    // at each call.
    if (exact_.count(utf8) && fs::is_directory(computers_ / utf8, ec)) return computers_ / utf8;
    const auto it = byUpper_.find(upperAscii(utf8));
    if (it == byUpper_.end() || !fs::is_directory(computers_ / it->second, ec)) return std::nullopt;
    return computers_ / it->second;
}

// The pointer leads into this World's description and is valid while that list stays unchanged. In
// a loaded world at most one computer can match.
const ComputerDesc* World::findComputer(const std::string& name) const {
    for (const auto& c : desc_.network.computers)
        if (equalsNoCase(c.name, name)) return &c;
    return nullptr;
}

std::optional<fs::path> World::shareRoot(const std::string& computer, const std::string& share) const {
    // The same empty answer covers a network that is down, an unknown or switched-off computer, an
    // unknown share and a drive without a folder; a caller cannot tell them apart.
    if (!desc_.network.available) return std::nullopt;
    const ComputerDesc* c = findComputer(computer);
    if (!c || !c->switchedOn) return std::nullopt;
    for (const auto& s : c->shares) {
        if (!equalsNoCase(s.name, share)) continue;
        // Share DATA on drive D of computer X leads to computers/X/drives/D.
        fs::path p = driveFolder(c->name, s.drive);
        std::error_code ec;
        if (!fs::is_directory(p, ec)) return std::nullopt;
        return p;
    }
    return std::nullopt;
}

// Names as Windows 9x accepts them for a computer, workgroup or share.
bool isValidNetName(const std::string& name, size_t maxLength) {
    // Counts bytes, which equal characters because names are CP1252 here.
    if (name.empty() || name.size() > maxLength) return false;
    // Refuses "." and "..", which would lead elsewhere when used as a folder name.
    if (name.find_first_not_of('.') == std::string::npos) return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // The cast to unsigned above matters: with a signed char, bytes from 0x80 up would be
        // negative and fall under c <= 32. 0xA0 is the no-break space of CP1252.
        if (c <= 32 || c == 127 || c == 0xA0) return false;
        // The five byte values to which CP1252 assigns no character.
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return false;
        if (std::string_view("\\/:*?\"<>|[]=;,+").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

bool isValidMediumFolder(const std::string& p) {
    // "A:\" is the shortest path accepted; "C:SETUP" and "C:/SETUP" fail at the third character.
    // The length test comes first, so p[1] and p[2] can be read.
    if (p.size() < 3 || p[1] != ':' || p[2] != '\\') return false;
    for (const char c : p)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    char d = p[0];
    return (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
}

fs::path defaultWorldLocation() {
    // TVM_WORLD is used as given, relative or not, and outranks the rest. A variable that is set
    // but empty counts as not set, here and below.
    if (const char* w = std::getenv("TVM_WORLD"); w && *w) return fs::path(w);
    // The user's data folder: $XDG_DATA_HOME when it is an absolute path (a
    // relative one is to be ignored), else ~/.local/share.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return fs::path(data) / "installtvm" / "world";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    } else {
        // With neither HOME nor a home folder in the user database, the path becomes relative to
        // the current folder.
        home = ".";
    }
    return fs::path(home) / ".local" / "share" / "installtvm" / "world";
}

}  // namespace tvm::platform
