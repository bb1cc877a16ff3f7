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
class PrivateTemp {
public:
    PrivateTemp() {
        const char* old = std::getenv("TMPDIR");
        if (old) previous_ = old;
        hadPrevious_ = old != nullptr;
        std::string tmpl = (fs::temp_directory_path() / "tvmregress-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = tmpl;
        ::setenv("TMPDIR", folder_.c_str(), 1);
    }
    ~PrivateTemp() {
        if (hadPrevious_)
            ::setenv("TMPDIR", previous_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;
    const fs::path& folder() const { return folder_; }

private:
    fs::path folder_;
    std::string previous_;
    bool hadPrevious_ = false;
};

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
