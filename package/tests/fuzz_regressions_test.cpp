// Every input kept in fuzz/regressions/ expands to its end in a world of its
// own and writes nothing outside that world.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/package_expand.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/temp_world.h"

namespace {

namespace fs = std::filesystem;
using namespace tvm;

std::vector<fs::path> regressionInputs() {
    std::vector<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(TVM_FUZZ_REGRESSIONS))
        if (e.path().extension() == ".dat") inputs.push_back(e.path());
    return inputs;
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the temporary worlds inside a folder of this test, so that anything
// beside the world is known to come from the expansion.
using test::PrivateTemp;

TEST(FuzzRegressions, EveryKeptInputEndsInsideItsWorld) {
    const auto inputs = regressionInputs();
    ASSERT_FALSE(inputs.empty()) << TVM_FUZZ_REGRESSIONS;
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        PrivateTemp temp;
        test::TempWorld w;
        ASSERT_EQ(w.root().parent_path(), temp.folder());
        ASSERT_TRUE(win::WriteFileBytes("C:\\data.dat", bytesOf(input)));
        try {
            package::ExpandPackage("C:\\data.dat", "c:\\tavelmo");
        } catch (const TvmError&) {
            // A damaged package ends in the engine's own error; anything else fails the test.
        }
        for (const auto& e : fs::directory_iterator(temp.folder()))
            EXPECT_EQ(e.path(), w.root()) << "written outside the world";
        for (const auto& e : fs::directory_iterator(w.root())) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "computers" || name == "world.ini" || name == "network.ini" || name[0] == '.')
                << "written outside the computers: " << name;
        }
    }
}

}  // namespace
