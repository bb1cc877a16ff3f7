// A drive with a capacity: writes store what fits, then fail like a full disk.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/drive_capacity.h"
#include "platform/errors.h"
#include "platform/files.h"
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
