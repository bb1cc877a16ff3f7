// Where the installer finds tvmcommand: beside itself in a build folder,
// in libexec once installed.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

#include "platform/session.h"

namespace tvm::platform {
namespace {

TEST(HelperFolder, BesideTheExecutableFirstThenTheInstalledLibexec) {
    std::string tmpl = (fs::temp_directory_path() / "tvm-helper-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path root = tmpl;
    const fs::path bin = root / "usr" / "bin", libexec = root / "usr" / "libexec" / "installtvm";
    fs::create_directories(bin);
    fs::create_directories(libexec);

    EXPECT_EQ(helperFolderFor(bin), bin);  // nowhere: the executable's folder, as before
    std::ofstream(libexec / "tvmcommand") << "";
    EXPECT_EQ(helperFolderFor(bin), libexec);  // installed layout
    std::ofstream(bin / "tvmcommand") << "";
    EXPECT_EQ(helperFolderFor(bin), bin);  // a build folder keeps its own

    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace tvm::platform
