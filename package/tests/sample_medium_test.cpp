// The medium of a new world must be one the installer can really install from.
#include <gtest/gtest.h>

#include "package/package_check.h"
#include "package/package_expand.h"
#include "package/sample_medium.h"
#include "platform/files.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;

TEST(SampleMedium, PackagesPassTheCheckAndExpand) {
    test::TempWorld w;
    ASSERT_TRUE(package::WriteSampleMedium("A:\\"));
    for (const char* f : {"A:\\PrepC.exe", "A:\\Ouvert.reg", "A:\\BD\\Disk1\\SETUP.EXE", "A:\\data1.dat"})
        EXPECT_TRUE(win::FileExists(f)) << f;

    std::string path = "A:\\data.dat";
    EXPECT_TRUE(package::CheckPackage(path));
    EXPECT_TRUE(package::ExpandPackage("A:\\data.dat", "c:\\tavelmo"));
    EXPECT_TRUE(package::ExpandPackage("A:\\data1.dat", "c:\\tavelmo"));
    EXPECT_TRUE(win::FileExists("C:\\Tavelmo\\bin\\TVM.exe"));
    EXPECT_TRUE(win::FileExists("C:\\Tavelmo\\doc\\Lisez-moi.txt"));
    EXPECT_TRUE(win::FileExists("C:\\WINDOWS\\Menu D\xE9marrer\\Programmes\\Tavelmo\\Tavelmo.ln0"));
    EXPECT_TRUE(win::FileExists("C:\\Tavelmo\\Modeles\\eleves.txt"));
    EXPECT_EQ(win::GetFileAttributes("C:\\Tavelmo\\bin\\tvm.ini") & win::FILE_ATTRIBUTE_READONLY,
              win::FILE_ATTRIBUTE_READONLY);
}

}  // namespace
