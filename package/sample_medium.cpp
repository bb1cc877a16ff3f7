/*
 * Generates a made-up installation medium: two packages, two small programs and a registry script.
 * Contents mix a name-seeded noise generator, whose bytes hardly compress, with a repeated phrase
 * table, whose bytes compress well. Each content is tied to a catalogue path, date and attributes,
 * the lists go through BuildPackage, and the last function puts the results on disk. Member
 * contents depend on constants alone, with no clock or random device, so they come out identical
 * on each call.
 */
#include "package/sample_medium.h"

#include <cstdint>
#include <cstdio>

#include "platform/files.h"

namespace tvm::package {

namespace {

// Windows file attribute bits, combined with |: archive, hidden and system together give 0x20 |
// 0x02 | 0x04 = 0x26.
constexpr int32_t kReadOnly = 0x01;
constexpr int32_t kHidden = 0x02;
constexpr int32_t kSystem = 0x04;
constexpr int32_t kArchive = 0x20;

// Packs a FAT date into the high 16 bits and the time into the low 16; the seconds field stays
// zero. For 2001-03-12 14:30 the year field is 21, the high half 0x2A6C and the low half 0x73C0,
// giving 0x2A6C73C0. Arguments are not range-checked: the year must lie from 1980 to 2043, since a
// year field of 64 no longer fits a signed 32-bit value.
constexpr int32_t dosDate(int year, int month, int day, int hour, int minute) {
    return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5);
}

// The suite's files carry the dates of its builds: programs, libraries and
// data were not all made on the same day.
constexpr int32_t kProgramsDate = dosDate(2001, 3, 12, 14, 30);
constexpr int32_t kLibrariesDate = dosDate(2000, 11, 27, 9, 15);
constexpr int32_t kDataDate = dosDate(2001, 9, 1, 10, 0);
constexpr int32_t kMenuDate = dosDate(2001, 6, 18, 16, 45);
constexpr int32_t kSystemDate = dosDate(1999, 5, 5, 8, 0);

// Leaves packedSize unset, because BuildPackage computes it from the content. Strings are taken by
// value and moved, so passing a temporary costs no copy of a large content.
MemberData member(std::string path, std::string content, int32_t date, int32_t attributes = kArchive) {
    MemberData m;
    m.entry.path = std::move(path);
    m.entry.fileDate = date;
    m.entry.attributes = attributes;
    m.content = std::move(content);
    return m;
}

// splitmix64, seeded from the file's name: the same bytes on every run and
// on every machine, and no two files alike.
class Noise {
public:
    // An FNV-1a hash of the name makes the seed. Reading the name as unsigned char matters for
    // accented letters: a signed char would be sign-extended and change the upper bits of the seed
    // on some compilers.
    explicit Noise(const std::string& name) {
        state_ = 0xcbf29ce484222325ULL;
        for (unsigned char c : name) state_ = (state_ ^ c) * 0x100000001b3ULL;
    }
    // Advances the state by a fixed odd step, then mixes a copy of it. The arithmetic relies on
    // unsigned 64-bit wrap-around.
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_;
};

// Text that compresses well, as the string tables of a program do.
void appendTextTable(std::string& out, const std::string& what, size_t size) {
    // Accented letters are single bytes written as hex escapes. One literal is split after \xE9
    // because the following "c" is a hex digit and would be taken into the escape. The table must
    // keep eight entries to match the i % 8 below.
    static const char* const phrases[] = {
        "Gestion des postes de la salle",
        "Ouverture de la session \xE9l\xE8ve",
        "Fermeture du poste",
        "Liste des \xE9l\xE8ves de la classe",
        "Verrouillage de l'\xE9"
        "cran",
        "Partage des fichiers du serveur",
        "Sauvegarde des travaux",
        "Param\xE8tres de l'\xE9tablissement",
    };
    char line[160];
    // The size counts what `out` already holds, so the table only fills the remainder.
    for (unsigned i = 0; out.size() < size; ++i) {
        std::snprintf(line, sizeof line, "IDS_%05u=%s (%s)\r\n", i, phrases[i % 8], what.c_str());
        out += line;
    }
    // The last line usually overshoots and is cut here, making the length exactly `size`. An `out`
    // that was already longer is cut as well.
    out.resize(size);
}

// A stand-in program or library of `size` bytes: a DOS header that says what
// it is, then `noisePercent` percent of incompressible bytes (the code) and
// a string table.
std::string program(const std::string& name, const std::string& what, size_t size, unsigned noisePercent = 40) {
    std::string out = "MZ\r\n" + what + " (programme de d\xE9monstration du monde simul\xE9)\r\n\x1A";
    // The noise share is taken of `size` and starts after the header. With "Index", 4096 and 100
    // percent, the 57-byte header puts the end at 4153; appendTextTable then adds no line and
    // trims the result to 4096.
    const size_t noiseEnd = out.size() + size * noisePercent / 100;
    Noise noise(name);
    while (out.size() < noiseEnd) {
        uint64_t v = noise.next();
        // Low byte first by shifting, so the byte order does not depend on the processor; the
        // bound also stops in the middle of a 64-bit value.
        for (int i = 0; i < 8 && out.size() < noiseEnd; ++i, v >>= 8) out += static_cast<char>(v & 0xFF);
    }
    appendTextTable(out, what, size);
    return out;
}

// The Arguments line is left out altogether when there are none, while the working folder is the
// same for each shortcut.
std::string shortcut(const std::string& target, const std::string& arguments = "") {
    std::string s = "[Raccourci]\r\nCible=" + target + "\r\n";
    if (!arguments.empty()) s += "Arguments=" + arguments + "\r\n";
    return s + "Dossier=C:\\Tavelmo\\bin\r\n";
}

// A drive root keeps its single backslash: "A:\" and "data.dat" give "A:\data.dat", and "A:\x"
// gives "A:\x\data.dat".
std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

}  // namespace

std::vector<MemberData> SampleSuiteMembers() {
    std::vector<MemberData> m;
    // What c:\INITTVM.BAT looks for on every computer.
    const struct {
        const char* path;
        const char* what;
        size_t size;
    } programs[] = {
        {"<TVMDIR>\\bin\\GESTA.EXE", "Gestion de la salle Tavelmo", 640000},
        {"<TVMDIR>\\bin\\TVMINST.EXE", "Installation r\xE9seau de Tavelmo", 380000},
        {"<TVMDIR>\\bin\\TVM.EXE", "Tavelmo", 1200000},
        {"<TVMDIR>\\bin\\Servo.EXE", "Servo, service des postes Tavelmo", 180000},
        {"<TVMDIR>\\bin\\tvmserver.exe", "Serveur Tavelmo", 260000},
        {"<TVMDIR>\\bin\\Verrou.EXE", "Verrou, verrouillage des postes", 90000},
    };
    // The full catalogue path seeds the noise, so programs of equal size would still differ.
    for (const auto& p : programs) m.push_back(member(p.path, program(p.path, p.what, p.size), kProgramsDate));
    const struct {
        const char* path;
        size_t size;
    } libraries[] = {
        {"<TVMSHAREDDIR>\\TVM.DLL", 420000},
        {"<TVMSHAREDDIR>\\TVMDLG.DLL", 210000},
        {"<TVMSHAREDDIR>\\TVMDLG1.DLL", 150000},
        {"<TVMSHAREDDIR>\\TVMINST.DLL", 120000},
    };
    for (const auto& l : libraries)
        m.push_back(member(l.path, program(l.path, "Biblioth\xE8que de Tavelmo", l.size), kLibrariesDate));

    // The suite installer's data file; the pre-installation copies it to c:\tvminst.dat.
    std::string inst = "[TVMINST]\r\nVersion=1.0\r\nDossier=C:\\Tavelmo\r\nPartage=C:\\Tavelmo\\Shared\r\n";
    // 24000 is the length of the whole file, including the settings already in `inst`.
    appendTextTable(inst, "tvminst", 24000);
    m.push_back(member("<INSTALLDIR>\\tvminst.dat", inst, kDataDate));
    m.push_back(
        member("<TVMDIR>\\bin\\tvm.ini", "[Tavelmo]\r\nLangue=FR\r\nServeur=\r\n", kDataDate, kArchive | kReadOnly));

    // The dormant Start-menu shortcuts that a single-workstation installation turns on.
    const std::string menu = "<WINDIR>\\Menu D\xE9marrer\\Programmes\\Tavelmo\\";
    m.push_back(member(menu + "Tavelmo.ln0", shortcut("C:\\Tavelmo\\bin\\TVM.EXE"), kMenuDate));
    m.push_back(member(menu + "TVMServeur.ln0", shortcut("C:\\Tavelmo\\bin\\tvmserver.exe"), kMenuDate));
    m.push_back(member(menu + "D\xE9sinstallation TVM.ln0",
                       shortcut("c:\\tavelmo\\bin\\TVMINST.EXE", "/uninstall c:\\tavelmo\\tvminst.dat"), kMenuDate));
    m.push_back(member(menu + "Utilitaire d'installation.ln0", shortcut("C:\\Tavelmo\\bin\\TVMINST.EXE"), kMenuDate));
    m.push_back(member(menu + "Utilitaire fichiers.ln0", shortcut("C:\\Tavelmo\\bin\\GESTA.EXE"), kMenuDate));

    // One file under each of the other macros, and the suite's data.
    m.push_back(
        member("<WINSYSDIR>\\TVMNET.DLL", program("TVMNET.DLL", "Pilote r\xE9seau de Tavelmo", 64000), kSystemDate));
    m.push_back(member("<WINDISK>\\TVM.SYS", "Tavelmo\r\n", kSystemDate, kArchive | kHidden | kSystem));
    m.push_back(member("<PROGRAMFILESDIR>\\Tavelmo\\Aide\\TAVELMO.HLP",
                       program("TAVELMO.HLP", "Aide de Tavelmo", 200000, 10), kDataDate));
    m.push_back(member("<COMMONFILESDIR>\\Tavelmo\\TVMCOMM.DLL",
                       program("TVMCOMM.DLL", "Composants communs de Tavelmo", 96000), kLibrariesDate));
    m.push_back(member("<FONTDIR>\\TAVELMO.TTF", program("TAVELMO.TTF", "Police Tavelmo", 48000, 60), kSystemDate));
    m.push_back(
        member("<TVMDIR>\\Data\\eleves.db", program("eleves.db", "Base des \xE9l\xE8ves", 300000, 20), kDataDate));
    m.push_back(
        member("<TVMDIR>\\Data\\verrou.idx", program("verrou.idx", "Index", 4096, 100), kDataDate, kArchive | kHidden));
    // A plain path: resolved against the installation folder.
    m.push_back(member("doc\\Lisez-moi.txt",
                       "Tavelmo, logiciel d'administration r\xE9seau pour les \xE9tablissements scolaires.\r\n",
                       kDataDate));
    m.push_back(member("doc\\Licence.txt", "Licence d'utilisation de Tavelmo pour un \xE9tablissement.\r\n", kDataDate,
                       kArchive | kReadOnly));
    return m;
}

// Small text members holding just a column heading, in contrast to the large generated ones of the
// first package.
std::vector<MemberData> SampleSecondMembers() {
    std::vector<MemberData> m;
    m.push_back(member("<TVMDIR>\\Modeles\\eleves.txt", "Nom;Pr\xE9nom;Classe\r\n", kDataDate));
    m.push_back(member("<TVMDIR>\\Modeles\\salles.txt", "Salle;Postes\r\n", kDataDate));
    return m;
}

// Gives up at once only when the folder cannot be made. Later failures are gathered in `ok`, while
// an exception from BuildPackage passes through to the caller.
bool WriteSampleMedium(const std::string& folder) {
    if (!win::ForceDirectories(folder)) return false;

    bool ok = win::WriteFileBytes(join(folder, "data.dat"), BuildPackage(SampleSuiteMembers()));
    // The write stands to the left of && so that it runs even after an earlier failure; with `ok`
    // first, one failed file would skip the rest.
    ok = win::WriteFileBytes(join(folder, "data1.dat"), BuildPackage(SampleSecondMembers())) && ok;
    ok = win::WriteFileBytes(join(folder, "PrepC.exe"), program("PrepC.exe", "PrepC, partage du disque C", 2048)) && ok;
    // The Path value is escaped twice, once for C++ and once for the .reg syntax: the file holds
    // "C:\\", which stands for C:\.
    ok =
        win::WriteFileBytes(join(folder, "Ouvert.reg"),
                            "REGEDIT4\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan\\C]\r\n"
                            "\"Flags\"=dword:00000192\r\n"
                            "\"Type\"=dword:00000000\r\n"
                            "\"Path\"=\"C:\\\\\"\r\n"
                            "\"Remark\"=\"\"\r\n\r\n") &&
        ok;
    const std::string bd = join(folder, "BD\\Disk1");
    ok = win::ForceDirectories(bd) && ok;
    ok = win::WriteFileBytes(join(bd, "SETUP.EXE"), program("SETUP.EXE", "Installation des pilotes BDE", 2048)) && ok;
    return ok;
}

}  // namespace tvm::package
