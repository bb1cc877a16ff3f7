// The parsed hives shared between registry objects: every change to the file,
// ours or anyone else's, is seen by the next read of any object.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "tests/support/temp_world.h"

using namespace tvm::platform;
namespace fs = std::filesystem;

namespace {

const char kKey[] = "SOFTWARE\\Tavelmo";

class RegistryCacheTest : public ::testing::Test {
protected:
    void SetUp() override { write("AAAA"); }
    // Writes the hive holding Company=`company` through the platform.
    void write(const std::string& company) {
        ASSERT_TRUE(RegistryFile(file_).update(
            [&](RegistryHive& h) { h.setValue(kKey, "Company", RegValue::string(company)); }));
    }
    std::string company(Registry& r) {
        if (!r.OpenKeyReadOnly(kKey)) return "(no key)";
        const std::string v = r.ReadString("Company");
        r.CloseKey();
        return v;
    }
    // Rewrites the file's bytes in place (same inode) with plain host calls,
    // replacing `from` by `to` (of the same length), and puts the old
    // modification time back: only the change time tells.
    void rewriteInPlace(const std::string& from, const std::string& to) {
        struct stat st {};
        ASSERT_EQ(::stat(file_.c_str(), &st), 0);
        std::string text;
        {
            std::ifstream in(file_, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), to);
        const int fd = ::open(file_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
        struct stat after {};
        ASSERT_EQ(::stat(file_.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, st.st_ino);
        ASSERT_EQ(after.st_size, st.st_size);
        ASSERT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
    }
    const tvm::test::TempFolder tmp_{"tvm-regcache"};
    const fs::path dir_ = tmp_.folder();
    const fs::path file_ = dir_ / "registry.reg";
};

TEST_F(RegistryCacheTest, AnotherObjectSeesTheChangesOfTheFirst) {
    Registry a(file_), b(file_);
    ASSERT_EQ(company(a), "AAAA");
    ASSERT_EQ(company(b), "AAAA");
    ASSERT_TRUE(a.OpenKey(kKey, false));
    a.WriteString("Company", "BBBB");
    EXPECT_EQ(company(b), "BBBB");
    EXPECT_TRUE(b.DeleteKey(kKey));
    EXPECT_FALSE(a.KeyExists(kKey));
    EXPECT_FALSE(Registry(file_).KeyExists(kKey));
}

TEST_F(RegistryCacheTest, ChangesBehindItsBackAreSeen) {
    Registry r(file_);
    ASSERT_EQ(company(r), "AAAA");
    // Another process, through the platform.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool ok =
            RegistryFile(file_).update([](RegistryHive& h) { h.setValue(kKey, "Company", RegValue::string("CCCC")); });
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(company(r), "CCCC");
    // A plain write in place: same inode, same size, same modification time.
    rewriteInPlace("CCCC", "DDDD");
    EXPECT_EQ(company(r), "DDDD");
    EXPECT_EQ(company(r), "DDDD");
}

TEST_F(RegistryCacheTest, ChangesToASettledFileAreSeen) {
    // Long after its last change, a file's identity alone vouches for the
    // hive read from it: a change in place must still show.
    Registry r(file_);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ASSERT_EQ(company(r), "AAAA");
    ASSERT_EQ(company(r), "AAAA");
    rewriteInPlace("AAAA", "EEEE");
    EXPECT_EQ(company(r), "EEEE");
    // A file replaced by another of the same size.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ASSERT_EQ(company(r), "EEEE");
    const fs::path other = dir_ / "other.reg";
    fs::copy_file(file_, other);
    ASSERT_TRUE(
        RegistryFile(other).update([](RegistryHive& h) { h.setValue(kKey, "Company", RegValue::string("FFFF")); }));
    fs::rename(other, file_);
    EXPECT_EQ(company(r), "FFFF");
}

TEST_F(RegistryCacheTest, ALinkedFileIsReadAfresh) {
    // The link keeps its identity while its target changes.
    const fs::path target = dir_ / "real.reg";
    fs::rename(file_, target);
    fs::create_symlink("real.reg", file_);
    Registry r(file_);
    ASSERT_EQ(company(r), "AAAA");
    ASSERT_TRUE(
        RegistryFile(target).update([](RegistryHive& h) { h.setValue(kKey, "Company", RegValue::string("GGGG")); }));
    EXPECT_EQ(company(r), "GGGG");
}

TEST_F(RegistryCacheTest, AFailedSaveLeavesTheReadsRight) {
    Registry r(file_);
    ASSERT_EQ(company(r), "AAAA");
    // A change that throws half-way saves nothing.
    RegistryFile f(file_);
    EXPECT_THROW(f.update([](RegistryHive& h) {
        h.setValue(kKey, "Company", RegValue::string("HHHH"));
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(company(r), "AAAA");
    EXPECT_EQ(company(*std::make_unique<Registry>(file_)), "AAAA");
    // A file that cannot be written keeps its value for every reader.
    fs::permissions(file_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_FALSE(f.update([](RegistryHive& h) { h.setValue(kKey, "Company", RegValue::string("IIII")); }));
    EXPECT_EQ(company(r), "AAAA");
    fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add);
    write("JJJJ");
    EXPECT_EQ(company(r), "JJJJ");
}

TEST_F(RegistryCacheTest, ReadersOnSeveralThreadsSeeTheLastSave) {
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            Registry r(file_);
            while (!stop) {
                // Every value ever saved has four letters.
                if (r.OpenKeyReadOnly(kKey)) {
                    if (r.ReadString("Company").size() != 4) ++badReads;
                    r.CloseKey();
                }
            }
        });
    }
    for (int i = 0; i < 50; ++i) write(std::string(4, static_cast<char>('K' + i % 10)));
    write("ZZZZ");
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(badReads, 0);
    Registry r(file_);
    EXPECT_EQ(company(r), "ZZZZ");
}

}  // namespace
