// A drive with a capacity: writes store what fits, then fail like a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/volume/folder/drive_capacity.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/host/host_io.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;
namespace fs = std::filesystem;

// Leaves `room` free bytes on drive C: of the running computer.
void leaveRoom(test::TempWorld& w, uint64_t room) {
    const fs::path drive = w.world().driveFolder(w.session().computerName(), 'C');
    std::ofstream(win::detail::capacityFileOf(drive)) << (win::detail::driveBytesUsed(drive) + room) << "\n";
}

TEST(DriveCapacity, EveryWriteStoresWhatFitsThenReportsAFullDisk) {
    struct Case {
        const char* name;
        std::function<bool()> write;  // true when the write reported success
        const char* path;
        std::string stored;
    };
    const std::string ten = "0123456789";
    const Case cases[] = {
        {"File::write",
         [&] {
             win::File f("C:\\f.bin", win::File::Mode::Create);
             try {
                 f.write(ten);
             } catch (const InOutError& e) {
                 EXPECT_EQ(e.code(), win::ERROR_DISK_FULL);
                 return false;
             }
             return true;
         },
         "C:\\f.bin", "012345"},
        {"WriteFileBytes", [&] { return win::WriteFileBytes("C:\\w.bin", ten); }, "C:\\w.bin", "012345"},
        {"AppendFileBytes", [&] { return win::AppendFileBytes("C:\\a.bin", ten); }, "C:\\a.bin", "012345"},
        // A failed copy leaves nothing behind, as on Windows.
        {"CopyFile", [&] { return win::CopyFile("A:\\src.bin", "C:\\c.bin", false); }, "C:\\c.bin", "<missing>"},
    };
    // The same within a FolderIndexScope, where the capacities are read once.
    for (const bool indexed : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (indexed ? " within a scope" : ""));
            test::TempWorld w;
            ASSERT_TRUE(win::WriteFileBytes("A:\\src.bin", ten));
            leaveRoom(w, 6);
            std::optional<win::FolderIndexScope> scope;
            if (indexed) scope.emplace();
            EXPECT_FALSE(c.write());
            if (std::string(c.name) != "File::write") {
                EXPECT_EQ(win::GetLastError(), win::ERROR_DISK_FULL);
            }
            EXPECT_EQ(win::ReadFileBytes(c.path).value_or("<missing>"), c.stored);
        }
}

TEST(DriveCapacity, OverwritingInsideAFileCostsNothingAndOtherDrivesAreFree) {
    test::TempWorld w;
    ASSERT_TRUE(win::WriteFileBytes("C:\\x.bin", "aaaaaaaaaa"));
    leaveRoom(w, 0);
    {
        win::File f("C:\\x.bin", win::File::Mode::ReadWrite);
        f.seek(2);
        f.write("bbbb");
        EXPECT_THROW(f.write("ccccc"), InOutError);  // four fit in the file, the fifth byte would grow it
    }
    EXPECT_EQ(win::ReadFileBytes("C:\\x.bin"), "aabbbbcccc");
    EXPECT_FALSE(win::WriteFileBytes("C:\\y.bin", "z"));
    EXPECT_TRUE(win::WriteFileBytes("A:\\y.bin", std::string(100000, 'z')));
    // Freeing space makes room again.
    ASSERT_TRUE(win::DeleteFile("C:\\x.bin"));
    EXPECT_TRUE(win::WriteFileBytes("C:\\y.bin", "0123456789"));
}

TEST(DriveCapacity, ShareWritesCountOnTheComputerThatOwnsTheDrive) {
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "within a scope" : "without a scope");
        platform::WorldSpec plan;
        plan.computers.resize(2);
        plan.computers[1].name = "POSTE2";
        test::TempWorld w(plan);
        const fs::path drive = w.world().driveFolder("POSTE2", 'C');
        std::ofstream(win::detail::capacityFileOf(drive)) << win::detail::driveBytesUsed(drive) + 3;
        std::optional<win::FolderIndexScope> scope;
        if (indexed) scope.emplace();
        EXPECT_FALSE(win::WriteFileBytes("\\\\POSTE2\\C\\x.txt", "12345"));
        EXPECT_EQ(win::ReadFileBytes("\\\\POSTE2\\C\\x.txt"), "123");
        EXPECT_TRUE(win::WriteFileBytes("C:\\x.txt", "12345"));
    }
}

// Whether the world has capacity files at all is kept from one scope to the
// next, while the folders that tell are unchanged: settled folders (changed
// long ago) are not listed again, and a capacity file made or removed since,
// or a drives folder replaced, is seen by the next scope.
TEST(DriveCapacity, EachScopeSeesTheCapacityFilesOfItsTime) {
    platform::WorldSpec plan;
    plan.computers.resize(2);
    plan.computers[1].name = "POSTE2";
    test::TempWorld w(plan);
    const fs::path drive = w.world().driveFolder(w.session().computerName(), 'C');
    const fs::path computers = drive.parent_path().parent_path().parent_path();
    // The world's folders as if made long ago: their listing is kept.
    auto settle = [&] {
        for (const fs::path& f : {computers, computers / "POSTE1" / "drives", computers / "POSTE2" / "drives"}) {
            if (!fs::exists(f)) continue;
            const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 60, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0) << f;
        }
    };
    auto write = [&](const char* path) {
        win::FolderIndexScope scope;
        const bool ok = win::WriteFileBytes(path, "0123456789");
        return std::string(ok ? "ok " : "full ") + win::ReadFileBytes(path).value_or("<missing>");
    };
    settle();
    EXPECT_EQ(write("C:\\a.bin"), "ok 0123456789");
    EXPECT_EQ(write("C:\\a.bin"), "ok 0123456789");  // from what the last scope saw
    leaveRoom(w, 6);
    EXPECT_EQ(write("C:\\b.bin"), "full 012345");
    settle();
    fs::remove(win::detail::capacityFileOf(drive));
    EXPECT_EQ(write("C:\\c.bin"), "ok 0123456789");
    settle();
    // A capacity file on another computer's drive, then that computer's
    // drives folder replaced by one without it.
    const fs::path other = w.world().driveFolder("POSTE2", 'C');
    std::ofstream(win::detail::capacityFileOf(other)) << win::detail::driveBytesUsed(other) + 4;
    EXPECT_EQ(write("\\\\POSTE2\\C\\d.bin"), "full 0123");
    settle();
    const fs::path drives = computers / "POSTE2" / "drives";
    fs::rename(drives, computers / "POSTE2" / "old");
    fs::create_directories(drives / "C");
    settle();
    EXPECT_EQ(write("\\\\POSTE2\\C\\e.bin"), "ok 0123456789");
    // A capacity file made, its folder's time then set back: its change
    // time still tells.
    leaveRoom(w, 3);
    settle();
    EXPECT_EQ(write("C:\\f.bin"), "full 012");
}

// Within a scope the drive is counted once, then the count follows the
// platform's own writes, truncations, deletes and moves: each step leaves
// the room the one before says (counting every write again took 39 s for
// 5,000 files).
TEST(DriveCapacity, WithinAScopeTheCountFollowsThePlatformsOwnChanges) {
    auto file = [](const char* path, win::File::Mode mode, int64_t at, const std::string& bytes, bool cut) {
        try {
            win::File f(path, mode);
            f.seek(at);
            if (cut) f.truncate();
            f.write(bytes);
        } catch (const InOutError& e) {
            return e.code() == win::ERROR_DISK_FULL;
        }
        return true;
    };
    const std::string ten = "0123456789";
    struct Step {
        const char* what;
        std::function<bool()> act;
        bool ok;
    };
    const Step steps[] = {
        {"fill the 10 free bytes", [&] { return win::WriteFileBytes("C:\\a.bin", ten); }, true},
        {"one more byte", [&] { return win::WriteFileBytes("C:\\b.bin", "x"); }, false},
        {"delete a.bin", [&] { return win::DeleteFile("C:\\a.bin"); }, true},
        {"10 bytes again", [&] { return win::WriteFileBytes("C:\\b.bin", ten); }, true},
        {"b.bin written over", [&] { return win::WriteFileBytes("C:\\b.bin", ten); }, true},
        {"b.bin made anew", [&] { return file("C:\\b.bin", win::File::Mode::Create, 0, ten, false); }, true},
        {"b.bin cut to 2", [&] { return file("C:\\b.bin", win::File::Mode::ReadWrite, 2, "", true); }, true},
        {"8 bytes in c.bin", [&] { return win::WriteFileBytes("C:\\c.bin", "01234567"); }, true},
        {"and one more", [&] { return win::AppendFileBytes("C:\\c.bin", "8"); }, false},
        {"c.bin moved to A:", [&] { return win::MoveFile("C:\\c.bin", "A:\\c.bin"); }, true},
        {"8 bytes in d.bin", [&] { return win::WriteFileBytes("C:\\d.bin", "01234567"); }, true},
        {"copied over d.bin", [&] { return win::CopyFile("A:\\c.bin", "C:\\d.bin", false); }, true},
        {"delete b.bin", [&] { return win::DeleteFile("C:\\b.bin"); }, true},
        {"a copy that does not fit", [&] { return win::CopyFile("A:\\c.bin", "C:\\e.bin", false); }, false},
        {"what it left is gone", [&] { return win::WriteFileBytes("C:\\f.bin", "01"); }, true},
        {"and full again", [&] { return win::WriteFileBytes("C:\\g.bin", "0"); }, false},
    };
    test::TempWorld w;
    leaveRoom(w, 10);
    win::FolderIndexScope scope;
    for (const Step& s : steps) EXPECT_EQ(s.act(), s.ok) << s.what;
}

// A drive whose bytes cannot all be counted gives no room: a 1 GB file 2,100
// folders down, beyond what a path reaches, once went uncounted and a 100 MB
// drive took what it was given.
TEST(DriveCapacity, ADriveThatCannotBeCountedWholeTakesNoWrite) {
    test::TempWorld w;
    const fs::path drive = w.world().driveFolder(w.session().computerName(), 'C');
    std::ofstream(win::detail::capacityFileOf(drive)) << 100'000'000 << "\n";
    // Made and taken down by descriptors, one level at a time: a path that
    // deep is too long for the kernel.
    struct Chain {
        fs::path top;
        int made = 0;
        ~Chain() {
            platform::host::Fd at(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            for (int i = 0; i < made && at; ++i) at.reset(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (at) ::unlinkat(at.get(), "big.bin", 0);
            for (int i = made; i > 0 && at; --i) {
                at.reset(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (at) ::unlinkat(at.get(), "d", AT_REMOVEDIR);
            }
        }
    } chain{drive};
    {
        platform::host::Fd at(::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (; chain.made < 2100; ++chain.made) {
            ASSERT_EQ(::mkdirat(at.get(), "d", 0755), 0);
            at.reset(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(at);
        }
        const platform::host::Fd big(::openat(at.get(), "big.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_EQ(::ftruncate(big.get(), off_t{1} << 30), 0);
    }
    EXPECT_FALSE(win::detail::countDriveBytes(drive).has_value());
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "within a scope" : "without a scope");
        std::optional<win::FolderIndexScope> scope;
        if (indexed) scope.emplace();
        EXPECT_FALSE(win::WriteFileBytes("C:\\x.txt", "12345"));
        EXPECT_EQ(win::GetLastError(), win::ERROR_DISK_FULL);
        EXPECT_TRUE(win::WriteFileBytes("A:\\x.txt", "12345"));  // another drive
    }
}

TEST(DriveCapacity, CapacityFileThatIsNotANumberIsIgnored) {
    for (const char* text : {"", "abc", "12k", "-5", "99999999999999999999999"}) {
        SCOPED_TRACE(text);
        test::TempWorld w;
        const fs::path drive = w.world().driveFolder(w.session().computerName(), 'C');
        std::ofstream(win::detail::capacityFileOf(drive)) << text;
        EXPECT_FALSE(win::detail::driveCapacity(drive).has_value());
        EXPECT_TRUE(win::WriteFileBytes("C:\\x.txt", "12345"));
    }
}

}  // namespace
