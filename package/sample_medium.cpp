#include "package/sample_medium.h"

#include <vector>

#include "package/package_writer.h"
#include "platform/files.h"

namespace tvm::package {

namespace {

// 1 September 2000, 10:00:00 as a DOS date-time.
constexpr int32_t kSampleDate = ((2000 - 1980) << 25) | (9 << 21) | (1 << 16) | (10 << 11);
constexpr int32_t kArchive = 0x20;
constexpr int32_t kReadOnly = 0x01;

MemberData member(std::string path, std::string content, int32_t attributes = kArchive) {
    MemberData m;
    m.entry.path = std::move(path);
    m.entry.fileDate = kSampleDate;
    m.entry.attributes = attributes;
    m.content = std::move(content);
    return m;
}

std::string stubProgram(const std::string& what) {
    // A DOS stub: enough for anyone who looks at the file to see what it is.
    return "MZ\r\n" + what + " (programme de d\xE9monstration du monde simul\xE9)\r\n";
}

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

}  // namespace

bool WriteSampleMedium(const std::string& folder) {
    if (!win::ForceDirectories(folder)) return false;

    std::vector<MemberData> suite;
    suite.push_back(member("<TVMDIR>\\bin\\TVM.exe", stubProgram("Tavelmo")));
    suite.push_back(member("<TVMDIR>\\bin\\TVMINST.EXE", stubProgram("Installation r\xE9seau de Tavelmo")));
    suite.push_back(member("<TVMDIR>\\bin\\tvm.ini", "[Tavelmo]\r\nLangue=FR\r\n", kArchive | kReadOnly));
    suite.push_back(member("<TVMSHAREDDIR>\\Lisez-moi.txt",
                           "Dossier partag\xE9 de Tavelmo.\r\n"));
    suite.push_back(member("<WINDIR>\\Menu D\xE9marrer\\Programmes\\Tavelmo\\Tavelmo.ln0",
                           "[InternetShortcut]\r\nURL=file:///C:/Tavelmo/bin/TVM.exe\r\n"));
    suite.push_back(member("doc\\Lisez-moi.txt",
                           "Tavelmo, logiciel d'administration r\xE9seau pour les \xE9tablissements scolaires.\r\n"));

    std::vector<MemberData> extra;
    extra.push_back(member("<TVMDIR>\\Modeles\\eleves.txt", "Nom;Pr\xE9nom;Classe\r\n"));
    extra.push_back(member("<TVMDIR>\\Modeles\\salles.txt", "Salle;Postes\r\n"));

    bool ok = win::WriteFileBytes(join(folder, "data.dat"), BuildPackage(std::move(suite)));
    ok = win::WriteFileBytes(join(folder, "data1.dat"), BuildPackage(std::move(extra))) && ok;
    ok = win::WriteFileBytes(join(folder, "PrepC.exe"), stubProgram("PrepC, partage du disque C")) && ok;
    ok = win::WriteFileBytes(join(folder, "Ouvert.reg"),
                             "REGEDIT4\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan\\C]\r\n"
                             "\"Flags\"=dword:00000192\r\n"
                             "\"Type\"=dword:00000000\r\n"
                             "\"Path\"=\"C:\\\\\"\r\n"
                             "\"Remark\"=\"\"\r\n\r\n") &&
         ok;
    const std::string bd = join(folder, "BD\\Disk1");
    ok = win::ForceDirectories(bd) && ok;
    ok = win::WriteFileBytes(join(bd, "SETUP.EXE"), stubProgram("Installation des pilotes BDE")) && ok;
    return ok;
}

}  // namespace tvm::package
