// The medium of a new world must be one the installer can really install
// from, and the installed suite must be one the start-up batch file and the
// Start-menu step find whole.
#include <gtest/gtest.h>

#include <set>

#include "package/package_check.h"
#include "package/package_expand.h"
#include "package/sample_medium.h"
#include "package/system_folders.h"
#include "platform/files.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;

void expandBoth() {
    std::string path = "A:\\data.dat";
    ASSERT_TRUE(package::CheckPackage(path));
    ASSERT_TRUE(package::ExpandPackage("A:\\data.dat", "c:\\tavelmo"));
    ASSERT_TRUE(package::ExpandPackage("A:\\data1.dat", "c:\\tavelmo"));
}

TEST(SampleMedium, EveryMemberLandsByteForByteWithItsDateAndAttributes) {
    test::TempWorld w;
    ASSERT_TRUE(package::WriteSampleMedium("A:\\"));
    for (const char* f : {"A:\\PrepC.exe", "A:\\Ouvert.reg", "A:\\BD\\Disk1\\SETUP.EXE", "A:\\data1.dat"})
        EXPECT_TRUE(win::FileExists(f)) << f;
    expandBoth();

    std::vector<package::MemberData> members = package::SampleSuiteMembers();
    for (auto& m : package::SampleSecondMembers()) members.push_back(std::move(m));
    for (const auto& m : members) {
        const std::string dest = package::ExpandMacros(m.entry.path);
        SCOPED_TRACE(dest);
        auto bytes = win::ReadFileBytes(dest);
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(*bytes == m.content) << "content differs";
        EXPECT_EQ(win::GetFileDosDateTime(dest), static_cast<uint32_t>(m.entry.fileDate));
        EXPECT_EQ(win::GetFileAttributes(dest) & 0x27u, static_cast<uint32_t>(m.entry.attributes));
    }
}

TEST(SampleMedium, TheInstalledSuiteIsWhatTheBatchFileAndTheStartMenuLookFor) {
    test::TempWorld w;
    ASSERT_TRUE(package::WriteSampleMedium("A:\\"));
    expandBoth();
    // Every file c:\INITTVM.BAT checks, so that a finished installation reports nothing missing.
    for (const char* f :
         {"C:\\Tavelmo\\bin\\GESTA.EXE", "C:\\Tavelmo\\bin\\TVMINST.EXE", "C:\\Tavelmo\\bin\\TVM.EXE",
          "C:\\Tavelmo\\bin\\Servo.EXE", "C:\\Tavelmo\\bin\\TVMSERVER.EXE", "C:\\Tavelmo\\bin\\Verrou.EXE",
          "C:\\Tavelmo\\Shared\\TVM.DLL", "C:\\Tavelmo\\Shared\\TVMDLG.DLL", "C:\\Tavelmo\\Shared\\TVMDLG1.DLL",
          "C:\\Tavelmo\\Shared\\TVMINST.DLL",
          // the suite installer's data file, copied to c:\tvminst.dat by the pre-installation
          "c:\\tavelmo\\tvminst.dat",
          // the server program the single-workstation installation deletes
          "c:\\tavelmo\\bin\\tvmserver.exe"})
        EXPECT_TRUE(win::FileExists(f)) << f;
    const std::string menu = "C:\\WINDOWS\\Menu D\xE9marrer\\Programmes\\Tavelmo\\";
    for (const char* name :
         {"Tavelmo", "TVMServeur", "D\xE9sinstallation TVM", "Utilitaire d'installation", "Utilitaire fichiers"})
        EXPECT_TRUE(win::FileExists(menu + name + ".ln0")) << name;

    // Each macro reaches its own folder; a plain path lands in the installation folder.
    for (const char* f :
         {"C:\\WINDOWS\\SYSTEM\\TVMNET.DLL", "C:\\TVM.SYS", "C:\\Program Files\\Tavelmo\\Aide\\TAVELMO.HLP",
          "C:\\Program Files\\Fichiers communs\\Tavelmo\\TVMCOMM.DLL", "C:\\WINDOWS\\FONTS\\TAVELMO.TTF",
          "c:\\tavelmo\\doc\\Lisez-moi.txt", "C:\\Tavelmo\\Modeles\\eleves.txt"})
        EXPECT_TRUE(win::FileExists(f)) << f;
}

TEST(SampleMedium, SuiteCoversEveryMacroAndShowsTheEngineAtWork) {
    const auto members = package::SampleSuiteMembers();
    std::set<std::string> macros;
    std::set<int32_t> dates;
    bool readOnly = false, hidden = false, plain = false;
    size_t total = 0;
    for (const auto& m : members) {
        const std::string& p = m.entry.path;
        if (p[0] == '<')
            macros.insert(p.substr(0, p.find('>') + 1));
        else
            plain = true;
        dates.insert(m.entry.fileDate);
        readOnly = readOnly || (m.entry.attributes & 1);
        hidden = hidden || (m.entry.attributes & 2);
        total += m.content.size();
    }
    EXPECT_EQ(macros,
              (std::set<std::string>{"<WINDIR>", "<WINSYSDIR>", "<WINDISK>", "<PROGRAMFILESDIR>", "<COMMONFILESDIR>",
                                     "<FONTDIR>", "<TVMDIR>", "<INSTALLDIR>", "<TVMSHAREDDIR>"}));
    EXPECT_TRUE(plain);
    EXPECT_GE(dates.size(), 3u);
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(hidden);
    EXPECT_GE(total, 3u * 1024 * 1024);

    // Generated, not random: the same package on every call. Part of it does
    // not compress, so the expansion has real work to do.
    const std::string package = package::BuildPackage(package::SampleSuiteMembers());
    EXPECT_TRUE(package == package::BuildPackage(members));
    EXPECT_GT(package.size(), total / 4);

    // The second package stays small.
    size_t second = 0;
    for (const auto& m : package::SampleSecondMembers()) second += m.content.size();
    EXPECT_LT(second, 4096u);
}

}  // namespace
