// The expansion inside the world's walls: two expansions on one computer,
// a catalogue bomb within a memory bound, and case namesakes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "package/package_expand.h"
#include "package/package_format.h"
#include "package/package_writer.h"
#include "package/tests/package_support.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/work_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"

using namespace tvm;
using namespace tvm::package;
using namespace tvm::package::testing;
namespace fs = std::filesystem;

namespace {

using tvm::test::inChild;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That question sits
// in a nested #if because a compiler without __has_feature could not parse the call.
constexpr bool kAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif
#else
constexpr bool kAsan = false;
#endif

// Reads by host path, past the world's own file layer. A file that cannot be opened gives an empty
// string, so the comparison fails instead of throwing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Virtual memory of this process, bytes (/proc/self/statm).
rlim_t virtualSize() {
    std::ifstream in("/proc/self/statm");
    unsigned long pages = 0;
    in >> pages;
    // The first number in statm is the total size in pages, hence the multiplication.
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Caps the address space of the calling (child) process at what it uses now
// plus `extra`; a sanitizer build, which reserves terabytes of shadow, is
// bounded by the parent's check of its peak resident size instead.
void capMemory(rlim_t extra) {
    if (kAsan) return;
    // The hard limit is lowered along with the soft one, and an ordinary process cannot raise it
    // again, so this must run in a child and not in the test process.
    const rlimit lim{virtualSize() + extra, virtualSize() + extra};
    ::setrlimit(RLIMIT_AS, &lim);
}

constexpr rlim_t kMemoryBound = rlim_t{256} << 20;

// '*' then `count` bytes of 'A': one path field with no end.
class BombText : public ByteSource {
public:
    // `count` leaves out the leading '*', so the whole text is count + 1 bytes long.
    explicit BombText(int64_t count) : left_(count) {}
    size_t read(void* buffer, size_t count) override {
        auto* out = static_cast<char*>(buffer);
        size_t n = 0;
        // A call with no room must not use up the '*', or the text would start without it.
        if (!leadDone_ && count > 0) {
            out[n++] = '*';
            leadDone_ = true;
        }
        while (n < count && left_ > 0) {
            out[n++] = 'A';
            --left_;
        }
        return n;
    }

private:
    int64_t left_;
    bool leadDone_ = false;
};

// A package whose catalogue inflates to `textBytes` of one path field.
std::string catalogueBomb(int64_t textBytes) {
    BombText text(textBytes);
    StringSink stream;
    // The text is made piece by piece as it is compressed, so the parent holds the small stream
    // and not the 512 MiB.
    const int64_t length = CompressStream(text, stream, 9);
    // The header number counts its own digits, so d is the first width that agrees with itself.
    // For a length of 98, d = 1 gives 99 and d = 2 gives 100, both a digit too long; d = 3 gives
    // 101, which fits.
    int d = 1;
    while (std::to_string(length + d).size() != size_t(d)) ++d;
    return EncodeHeaderDigits(std::to_string(length + d)) + stream.bytes + kPackageTrailer;
}

// ---------------------------------------------------------------- 3. two expansions

std::vector<MemberData> suite(const std::string& tag, int files) {
    std::vector<MemberData> members;
    // Files of the same number have the same name and size in both suites and differ in content
    // alone. The seeds for 300 files run from 1 to 300 for "a" and from 7777 to 8076 for "b", so
    // they do not overlap.
    for (int i = 0; i < files; ++i)
        members.push_back({{"<INSTALLDIR>\\f" + std::to_string(i) + ".bin", 0, 0, 32},
                           tag + noise(3000 + size_t(i), unsigned(i) + (tag == "a" ? 1u : 7777u))});
    return members;
}

TEST(ExpansionWalls, TwoExpansionsOnOneComputerNeverMixTheirFiles) {
    test::TempWorld w;
    auto a = suite("a", 300), b = suite("b", 300);
    ASSERT_TRUE(win::WriteFileBytes("A:\\a.dat", BuildPackage(a)));
    ASSERT_TRUE(win::WriteFileBytes("A:\\b.dat", BuildPackage(b)));
    // Two processes at once, as two tvmpack expand would be.
    std::vector<pid_t> pids;
    for (const char* which : {"a", "b"}) {
        const pid_t pid = ::fork();
        // The child reports through its exit code: 0 expanded, 2 refused, 3 an exception. It must
        // leave by _exit, or it would run the rest of the test and the destructor of the world it
        // shares with the parent.
        if (pid == 0) {
            int rc = 1;
            try {
                rc = ExpandPackage(std::string("A:\\") + which + ".dat", std::string("c:\\inst") + which) ? 0 : 2;
            } catch (...) {
                rc = 3;
            }
            ::_exit(rc);
        }
        pids.push_back(pid);
    }
    // Waiting starts once both children are running; waiting inside the loop above would run them
    // one after the other.
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int wrong = 0;
    for (int i = 0; i < 300; ++i) {
        // A file that is missing counts as wrong too, since an absent result is unequal to any
        // content.
        wrong += win::ReadFileBytes("c:\\insta\\f" + std::to_string(i) + ".bin") != a[size_t(i)].content;
        wrong += win::ReadFileBytes("c:\\instb\\f" + std::to_string(i) + ".bin") != b[size_t(i)].content;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ExpansionWalls, ASecondExpansionGivesUpWithAClearErrorAndChangesNothing) {
    test::TempWorld w;
    ASSERT_TRUE(win::WriteFileBytes("A:\\a.dat", BuildPackage(suite("a", 3))));
    // The wait is shared by the whole process, so it is kept here and put back for the tests that
    // follow.
    const auto wait = ExpansionLockWait();
    SetExpansionLockWait(std::chrono::milliseconds(300));
    {
        // Stands in for another expansion on the session's computer. It is released at the end of
        // this block, which lets the last expansion succeed.
        platform::WorkLock held("POSTE1", std::chrono::milliseconds(0));
        const auto start = std::chrono::steady_clock::now();
        try {
            ExpandPackage("A:\\a.dat", "c:\\insta");
            ADD_FAILURE() << "expanded while another expansion held the working files";
        } catch (const WorldError& e) {
            EXPECT_NE(e.text().find("fichiers de travail de POSTE1"), std::string::npos) << e.text();
        }
        // The error may come only after the full wait, not at the first failed try.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        // No working file and no destination folder: the lock has to be taken before anything is
        // written.
        EXPECT_FALSE(win::FileExists("c:\\catalogue0.dat"));
        EXPECT_FALSE(win::DirectoryExists("c:\\insta"));
    }
    SetExpansionLockWait(wait);
    EXPECT_TRUE(ExpandPackage("A:\\a.dat", "c:\\insta"));
}

TEST(ExpansionWalls, ExpansionsOnOtherComputersDoNotWait) {
    platform::WorldSpec plan;
    platform::ComputerSpec second;
    second.name = "POSTE2";
    plan.computers.push_back(second);
    test::TempWorld w(plan);
    ASSERT_TRUE(win::WriteFileBytes("A:\\a.dat", BuildPackage(suite("a", 3))));
    const auto wait = ExpansionLockWait();
    // With no wait at all, an expansion that wanted the lock held on POSTE2 would fail at once.
    SetExpansionLockWait(std::chrono::milliseconds(0));
    platform::WorkLock other("POSTE2", std::chrono::milliseconds(0));
    EXPECT_TRUE(ExpandPackage("A:\\a.dat", "c:\\insta"));
    SetExpansionLockWait(wait);
}

// ---------------------------------------------------------------- 4. catalogue bomb

TEST(ExpansionWalls, ACatalogueBombStaysWithinAMemoryBound) {
    test::TempWorld w;
    // 512 MiB of one path field, twice the memory the child may use.
    const std::string bomb = catalogueBomb(int64_t{512} << 20);
    // Deflate shrinks a run of one byte about a thousandfold, so 512 MiB comes to roughly half a
    // MiB.
    ASSERT_LT(bomb.size(), size_t{1} << 20);
    ASSERT_TRUE(win::WriteFileBytes("A:\\bomb.dat", bomb));
    // The host path of the inflated catalogue, which the child leaves behind for the size check
    // below.
    const fs::path textFile = w.host("C:\\WINDOWS\\tmp") / "catalogue0.dat";
    const int rc = inChild([&] {
        capMemory(kMemoryBound);
        try {
            ExpandPackage("A:\\bomb.dat", "c:\\tavelmo");
        } catch (const DecompressionError&) {
            return 0;  // beyond the cap: damaged
        }
        return 2;
    });
    EXPECT_EQ(rc, 0) << "3: an exception other than the engine's (std::bad_alloc)";
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    if (kAsan) {
        // Linux gives ru_maxrss in KiB, hence the 1024. The figure is the largest among the
        // children waited for so far, those of earlier tests included.
        EXPECT_LT(rlim_t(usage.ru_maxrss) * 1024, virtualSize() + kMemoryBound);
    }
    EXPECT_LE(fs::file_size(textFile), uintmax_t(kMaxCatalogueTextBytes));
}

TEST(ExpansionWalls, ListReportsACatalogueBombAsBad) {
    test::TempWorld w;
    const fs::path bomb = w.root() / "bomb.dat";
    std::ofstream(bomb, std::ios::binary) << catalogueBomb(int64_t{512} << 20);
    // The tool is looked up beside the running test program, so both must be built into the same
    // folder.
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "tvmpack";
    const fs::path err = w.root() / "list.err";
    const int rc = inChild([&] {
        // The address space limit survives execl, so it binds tvmpack itself.
        capMemory(kMemoryBound);
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execl(tool.c_str(), tool.c_str(), "list", bomb.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails; 127 cannot be taken for the 1 expected of tvmpack.
        return 127;
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(slurp(err), "tvmpack: catalogue: more than " + std::to_string(kMaxCatalogueTextBytes) +
                              " bytes once inflated (damaged)\n");
}

TEST(ExpansionWalls, LongFieldsAreHeldBoundedAndPassedOver) {
    test::TempWorld w;
    // A path just over the field cap, then an ordinary member.
    const std::string member = zlibOf("ok");
    const std::string text =
        "*" + entry(std::string(kMaxCatalogueFieldLength + 1, 'p'), member) + entry("<INSTALLDIR>\\ok.txt", member);
    // Two entries need two streams: the one of the skipped member still stands ahead of the one
    // for ok.txt.
    ASSERT_TRUE(win::WriteFileBytes("A:\\long.dat", packageOf(text, member + member)));
    EXPECT_TRUE(ExpandPackage("A:\\long.dat", "c:\\tavelmo"));
    EXPECT_EQ(win::ReadFileBytes("c:\\tavelmo\\ok.txt"), "ok");
    // A number field over the cap is not a number, whatever its digits.
    const std::string zeros =
        "*" + entry("<INSTALLDIR>\\z.txt", std::string(kMaxCatalogueFieldLength + 1, '0') + "2", "0", "32");
    ASSERT_TRUE(win::WriteFileBytes("A:\\zeros.dat", packageOf(zeros, member)));
    EXPECT_THROW(ExpandPackage("A:\\zeros.dat", "c:\\tavelmo"), ConvertError);
}

// ---------------------------------------------------------------- 7. namesakes

TEST(ExpansionWalls, AMemberThroughACaseInsensitiveNameKeepsItsNamesake) {
    test::TempWorld w;
    const fs::path dir = w.host("C:\\tavelmo");
    fs::create_directories(dir);
    // Written by host path, because a name given through the world's layer would match either
    // spelling. "README.txt" comes first in byte order, as 'E' (0x45) is below 'e' (0x65).
    std::ofstream(dir / "README.txt", std::ios::binary) << "first";
    std::ofstream(dir / "Readme.TXT", std::ios::binary) << "second";
    ASSERT_TRUE(win::WriteFileBytes("A:\\k.dat", BuildPackage({{{"<INSTALLDIR>\\readme.txt", 0, 0, 32}, "member"}})));
    ASSERT_TRUE(ExpandPackage("A:\\k.dat", "c:\\tavelmo"));
    // The entry picked is the first in byte order; its namesake is untouched.
    EXPECT_EQ(slurp(dir / "README.txt"), "member");
    EXPECT_EQ(slurp(dir / "Readme.TXT"), "second");
}

}  // namespace
