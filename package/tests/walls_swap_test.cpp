// An expansion over a folder that is swapped for a link out of the world
// while it runs: nothing outside changes, whatever act the swap follows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "package/package_expand.h"
#include "package/package_writer.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/volume/folder/folder_view.h"
#include "tests/support/temp_world.h"

using namespace tvm;
using namespace tvm::package;
namespace fs = std::filesystem;

namespace {

// Each entry's name, bytes, mode, modification time and extended attributes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " ";
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(e.path(), std::ios::binary);
            v += std::string((std::istreambuf_iterator<char>(in)), {});
        }
        char names[1024];
        const ssize_t n = ::llistxattr(e.path().c_str(), names, sizeof names);
        if (n > 0) v += " xattr:" + std::string(names, static_cast<size_t>(n));
        out[e.path().lexically_relative(dir).string()] = v;
    }
    return out;
}

// Swaps `a` and `b` (renameat2 RENAME_EXCHANGE) once, after the act
// `action` on the member `member`.
struct Swap {
    const char* action;
    std::string member;
    fs::path a, b;
    bool done = false;
    static void hook(void* context, const char* action, const std::string& detail) {
        auto* s = static_cast<Swap*>(context);
        if (s->done || std::strcmp(action, s->action) != 0 || detail.find(s->member) == std::string::npos) return;
        s->done = ::syscall(SYS_renameat2, AT_FDCWD, s->a.c_str(), AT_FDCWD, s->b.c_str(), RENAME_EXCHANGE) == 0;
    }
};

TEST(ExpansionWalls, AFolderSwappedForALinkOutMidRunLeavesTheOutsideAlone) {
    constexpr int kFiles = 40;
    constexpr int32_t kDate = (40 << 25) | (5 << 21) | (6 << 16);
    std::vector<MemberData> members;
    for (int i = 0; i < kFiles; ++i) {
        // Every other member read-only: an act through the link would make
        // the outside file writable, or read-only, and give it a record.
        members.push_back({{"<INSTALLDIR>\\bin\\f" + std::to_string(i) + ".txt", 0, kDate, i % 2 ? 33 : 32},
                           "member " + std::to_string(i)});
    }
    for (const char* action : {"DELETE", "TIME", "ATTRIB"}) {
        SCOPED_TRACE(action);
        test::TempWorld w;
        ASSERT_TRUE(win::WriteFileBytes("A:\\p.dat", BuildPackage(members)));
        ASSERT_TRUE(ExpandPackage("A:\\p.dat", "C:\\Tavelmo"));  // a first installation
        // Files of the same names in a folder of the test's own beside the
        // world, and a link to it waiting in another.
        const test::TempFolder outside("tvmswap");
        const fs::path target = outside.folder() / "target";
        fs::create_directories(target);
        for (int i = 0; i < kFiles; ++i) {
            const fs::path f = target / ("f" + std::to_string(i) + ".txt");
            std::ofstream(f, std::ios::binary) << "outside " << i;
            ::chmod(f.c_str(), i % 3 ? 0644 : 0444);
        }
        fs::create_directories(outside.folder() / "stage");
        fs::create_directory_symlink(target, outside.folder() / "stage" / "bin");
        const auto before = snapshot(target);

        Swap swap{action, "\\bin\\f10.txt", w.host("C:\\Tavelmo\\bin"), outside.folder() / "stage" / "bin"};
        win::detail::setActHook(&Swap::hook, &swap);
        ExpansionTally tally;
        const bool found = ExpandPackage("A:\\p.dat", "C:\\Tavelmo", &tally);
        win::detail::setActHook(nullptr, nullptr);
        EXPECT_TRUE(found);
        ASSERT_TRUE(swap.done);
        EXPECT_EQ(snapshot(target), before);
        // The members after the swap were refused, not written elsewhere.
        EXPECT_GT(tally.refused, 0);
    }
}

}  // namespace
