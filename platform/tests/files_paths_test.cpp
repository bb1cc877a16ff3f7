/*
 * Checks how Windows path names are turned into files of a simulated network of computers kept in
 * a temporary host folder. A test builds a TempWorld, sometimes with several computers, acts
 * through the Windows-style calls and then looks at the host folder directly, so a mistake in the
 * path code can't hide itself. The pure text step, FullPathName, is tested first, then ResolvePath
 * and the calls that read, write, list and create. The current folder and the last error are
 * shared state, so tests set or read them at exact points.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/journal.h"
#include "platform/text.h"
#include "tests/support/temp_world.h"

namespace tvm::win {
namespace {

namespace fs = std::filesystem;
using test::TempWorld;

// POSTE1 and POSTE2 keep the default shares, POSTE3 is switched off and POSTE4 is on but shares
// nothing. The last two give the two different ways a share can be out of reach.
platform::WorldSpec networkSpec() {
    platform::WorldSpec plan;
    platform::ComputerSpec poste1, poste2, poste3, poste4;
    poste1.name = "POSTE1";
    poste2.name = "POSTE2";
    poste3.name = "POSTE3";
    poste3.switchedOn = false;
    poste4.name = "POSTE4";
    poste4.shares = {};
    plan.computers = {poste1, poste2, poste3, poste4};
    return plan;
}

// Bypasses the path code under test, so a file can be placed under an exact host name. Parent
// folders come first because ofstream doesn't create them, and the temporary stream closes at the
// end of its statement, so the bytes are readable on return.
void putHostFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, so comparing with non-empty bytes also proves that the
// file exists.
std::string hostFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Covers the text rules: slashes become backslashes, doubled ones collapse, trailing dots and
// spaces of a component go, and ".." stops at the root. The case of the letters given is kept,
// even for the drive.
TEST(FilesPathTest, FullPathNameTable) {
    TempWorld w;
    // Base for the names without a root: "..\x" becomes C:\SETUP\..\x and so C:\x. "C:x" also
    // starts from this folder, while "A:x" starts from the root of A:, where no current folder was
    // set.
    w.session().setCurrentDirectory("C:\\SETUP");
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"C:\\a\\..\\b", "C:\\b"},
        {"c:/test/..", "c:\\"},
        {"C:\\..\\..\\x", "C:\\x"},
        {"C:\\a\\\\b\\", "C:\\a\\b"},
        {"C:\\a\\.\\b", "C:\\a\\b"},
        {"C:\\a.txt.", "C:\\a.txt"},
        {"C:\\a \\b", "C:\\a\\b"},
        {"data.dat", "C:\\SETUP\\data.dat"},
        {"BD\\Disk1\\SETUP.EXE", "C:\\SETUP\\BD\\Disk1\\SETUP.EXE"},
        {".\\x", "C:\\SETUP\\x"},
        {"..\\x", "C:\\x"},
        {"..\\..\\..\\x", "C:\\x"},
        {"\\x", "C:\\x"},
        {"C:x", "C:\\SETUP\\x"},
        {"c:x", "c:\\SETUP\\x"},
        {"A:x", "A:\\x"},
        {"\\\\PC\\C\\..\\..\\x", "\\\\PC\\C\\x"},
        {"//pc/c/a/./b", "\\\\pc\\c\\a\\b"},
        {"\\\\PC\\C", "\\\\PC\\C\\"},
        {"\\\\PC", "\\\\PC"},
    };
    for (const auto& c : cases) EXPECT_EQ(FullPathName(c.input), c.expected) << c.input;
}

// The share name takes the place of the drive: three ".." from \\POSTE2\C\dir use up "dir" and
// then stop at \\POSTE2\C, so neither the share nor the computer name can be climbed over.
TEST(FilesPathTest, RelativeToCurrentFolderOfAShare) {
    TempWorld w(networkSpec());
    w.session().setCurrentDirectory("\\\\POSTE2\\C\\dir");
    EXPECT_EQ(FullPathName("x.dat"), "\\\\POSTE2\\C\\dir\\x.dat");
    EXPECT_EQ(FullPathName("\\x.dat"), "\\\\POSTE2\\C\\x.dat");
    EXPECT_EQ(FullPathName("..\\..\\..\\x.dat"), "\\\\POSTE2\\C\\x.dat");
}

TEST(FilesPathTest, RefusedNames) {
    TempWorld w;
    // std::string rather than const char*, because one input holds a NUL: its 6 characters are C,
    // :, \, a, NUL and b, and a C string would end after the "a".
    const struct {
        std::string input;
        uint32_t error;
    } cases[] = {
        {"C:\\a:b", ERROR_INVALID_NAME},
        {std::string("C:\\a\0b", 6), ERROR_INVALID_NAME},
        {"C:\\a*b", ERROR_INVALID_NAME},
        {"C:\\a?b", ERROR_INVALID_NAME},
        {"C:\\a|b", ERROR_INVALID_NAME},
        {"C:\\a\"b", ERROR_INVALID_NAME},
        {"C:\\a<b>", ERROR_INVALID_NAME},
        {"C:\\a\tb", ERROR_INVALID_NAME},
        {"1:\\x", ERROR_INVALID_NAME},
        {"\\\\?\\C:\\x", ERROR_INVALID_NAME},
        {"\\\\.\\C:", ERROR_INVALID_NAME},
        {"C:\\" + std::string(257, 'a'), ERROR_FILENAME_EXCED_RANGE},
        {"C:\\" + std::string(200, 'a') + "\\" + std::string(60, 'b'), ERROR_FILENAME_EXCED_RANGE},
        {"", ERROR_PATH_NOT_FOUND},
        {"Q:\\x", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Cleared so that the code left by the previous case can't pass for this one.
        SetLastError(0);
        EXPECT_FALSE(ResolvePath(c.input)) << c.input;
        // Read before the write below, which may set the error again.
        EXPECT_EQ(GetLastError(), c.error) << c.input;
        EXPECT_FALSE(WriteFileBytes(c.input, "x")) << c.input;
    }
    // 259 characters is still a valid path; 260 is not.
    EXPECT_FALSE(ResolvePath("C:\\" + std::string(200, 'a') + "\\" + std::string(56, 'b')));
    // The lengths are 3 + 200 + 1 + 55 = 259 here and one more in the line above. The table's
    // single long component gives 3 + 257 = 260 and is refused too.
    EXPECT_TRUE(ResolvePath("C:\\" + std::string(200, 'a') + "\\" + std::string(55, 'b')));
}

// Lookup ignores case, so existing folders resolve to their host spelling; a component that
// doesn't exist yet takes the spelling of the request.
TEST(FilesPathTest, NamesFoundWithoutCaseAndNewNamesKeepTheirCase) {
    TempWorld w;
    const fs::path c = w.world().driveFolder("POSTE1", 'C');
    fs::create_directories(c / "Tavelmo" / "bin");
    auto r = ResolvePath("c:\\TAVELMO\\BIN\\New.Exe");
    ASSERT_TRUE(r);
    // "Tavelmo" and "bin" come from the disk, "New.Exe" from the request.
    EXPECT_EQ(r->host, c / "Tavelmo" / "bin" / "New.Exe");
    // Unlike the host path, the Windows path keeps the requested spelling, except for the drive
    // letter, which is upper-cased here though FullPathName leaves it alone.
    EXPECT_EQ(r->windowsPath, "C:\\TAVELMO\\BIN\\New.Exe");
    EXPECT_EQ(r->computer, "POSTE1");
    EXPECT_EQ(r->drive, 'C');
    EXPECT_FALSE(r->isRoot);

    ASSERT_TRUE(WriteFileBytes("c:\\tavelmo\\BIN\\x.EXE", "1"));
    EXPECT_EQ(hostFile(c / "Tavelmo" / "bin" / "x.EXE"), "1");
    EXPECT_TRUE(FileExists("C:\\Tavelmo\\bin\\X.exe"));
    EXPECT_TRUE(DirectoryExists("c:\\tavelmo"));
    // Folders below a missing one keep the case given too.
    ASSERT_TRUE(ForceDirectories("C:\\Tavelmo\\Data\\Sub"));
    EXPECT_TRUE(fs::is_directory(c / "Tavelmo" / "Data" / "Sub"));

    auto root = ResolvePath("c:\\");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->isRoot);
    EXPECT_TRUE(DirectoryExists("C:"));
}

// Needs a host file system that tells case apart; otherwise the second file would overwrite the
// first. With both present, an exact match must be tried before the search without case.
TEST(FilesPathTest, ExactNameWinsOverOtherCase) {
    TempWorld w;
    const fs::path c = w.world().driveFolder("POSTE1", 'C');
    putHostFile(c / "abc.txt", "lower");
    putHostFile(c / "ABC.TXT", "upper");
    EXPECT_EQ(ReadFileBytes("C:\\ABC.TXT"), "upper");
    EXPECT_EQ(ReadFileBytes("C:\\abc.txt"), "lower");
}

// Names are single-byte CP1252 in the calls and UTF-8 on the host: byte E9 becomes C3 A9. The
// write below also changes the case of the ASCII letters, so conversion and caseless lookup have
// to work together.
TEST(FilesPathTest, Cp1252NamesAreUtf8OnDisk) {
    TempWorld w;
    const fs::path c = w.world().driveFolder("POSTE1", 'C');
    ASSERT_TRUE(ForceDirectories("C:\\WINDOWS\\Menu D\xE9marrer\\Programmes\\D\xE9marrage"));
    EXPECT_TRUE(fs::is_directory(c / "WINDOWS" / "Menu D\xC3\xA9marrer" / "Programmes" / "D\xC3\xA9marrage"));
    ASSERT_TRUE(WriteFileBytes("c:\\windows\\menu d\xE9marrer\\programmes\\d\xE9marrage\\INITTVM.BAT", "@echo"));
    EXPECT_EQ(hostFile(c / "WINDOWS" / "Menu D\xC3\xA9marrer" / "Programmes" / "D\xC3\xA9marrage" / "INITTVM.BAT"),
              "@echo");
    // The way back: a listing must return the host name as CP1252, or callers couldn't pass it on
    // to other calls.
    const auto found = FindFiles("C:\\WINDOWS\\*.*");
    bool seen = false;
    for (const auto& e : found) seen = seen || e.name == "Menu D\xE9marrer";
    EXPECT_TRUE(seen);
}

TEST(FilesPathTest, DotDotStaysInsideTheDrive) {
    TempWorld w(networkSpec());
    const fs::path c1 = w.world().driveFolder("POSTE1", 'C');
    const fs::path c2 = w.world().driveFolder("POSTE2", 'C');
    ASSERT_TRUE(WriteFileBytes("C:\\..\\..\\x", "1"));
    EXPECT_EQ(hostFile(c1 / "x"), "1");
    ASSERT_TRUE(WriteFileBytes("\\\\POSTE2\\C\\..\\..\\..\\y", "2"));
    EXPECT_EQ(hostFile(c2 / "y"), "2");
    w.session().setCurrentDirectory("C:\\");
    ASSERT_TRUE(WriteFileBytes("..\\..\\..\\..\\z", "3"));
    EXPECT_EQ(hostFile(c1 / "z"), "3");
    // An extra ".." that got through would land in one of the folders above the drive, so these
    // are checked besides the right place.
    EXPECT_FALSE(fs::exists(w.root() / "x"));
    EXPECT_FALSE(fs::exists(w.root() / "computers" / "x"));
    EXPECT_FALSE(fs::exists(w.root() / "y"));
}

TEST(FilesPathTest, RelativeNamesUseTheCurrentFolder) {
    TempWorld w;
    const fs::path a = w.world().driveFolder("POSTE1", 'A');
    putHostFile(a / "data.dat", "pkg");
    putHostFile(a / "BD" / "Disk1" / "SETUP.EXE", "exe");
    w.session().setCurrentDirectory("A:\\");
    EXPECT_EQ(ReadFileBytes("data.dat"), "pkg");
    EXPECT_TRUE(FileExists("bd\\disk1\\setup.exe"));
    w.session().setCurrentDirectory("A:\\BD");
    EXPECT_TRUE(FileExists("Disk1\\SETUP.EXE"));
    EXPECT_TRUE(FileExists("..\\data.dat"));
    EXPECT_TRUE(FileExists("\\data.dat"));
    // A drive letter without a backslash is still relative: from A:\BD, "A:..\data.dat" gives
    // A:\data.dat.
    EXPECT_TRUE(FileExists("A:..\\data.dat"));
}

TEST(FilesPathTest, SharesOfTheNetwork) {
    TempWorld w(networkSpec());
    const fs::path c1 = w.world().driveFolder("POSTE1", 'C');
    const fs::path c2 = w.world().driveFolder("POSTE2", 'C');
    ASSERT_TRUE(WriteFileBytes("\\\\POSTE2\\C\\clavy.sys", "x"));
    EXPECT_EQ(hostFile(c2 / "clavy.sys"), "x");
    EXPECT_TRUE(FileExists("\\\\poste2\\c\\CLAVY.SYS"));
    auto r = ResolvePath("\\\\poste2\\c\\clavy.sys");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->computer, "POSTE2");
    EXPECT_EQ(r->drive, 'C');
    // This computer reaches its own drive through its own share.
    ASSERT_TRUE(WriteFileBytes("\\\\POSTE1\\C\\own.txt", "o"));
    EXPECT_EQ(hostFile(c1 / "own.txt"), "o");

    // ERROR_BAD_NETPATH means that no computer can be reached under the name, ERROR_BAD_NET_NAME
    // that the computer answers but lacks the share.
    const struct {
        const char* path;
        uint32_t error;
    } unreachable[] = {
        {"\\\\POSTE3\\C\\x", ERROR_BAD_NETPATH},   // switched off
        {"\\\\NOBODY\\C\\x", ERROR_BAD_NETPATH},   // unknown
        {"\\\\POSTE2", ERROR_BAD_NETPATH},         // no share named
        {"\\\\POSTE2\\D\\x", ERROR_BAD_NET_NAME},  // no such share
        {"\\\\POSTE4\\C\\x", ERROR_BAD_NET_NAME},  // shares nothing
    };
    for (const auto& u : unreachable) {
        SetLastError(0);
        EXPECT_FALSE(WriteFileBytes(u.path, "x")) << u.path;
        EXPECT_EQ(GetLastError(), u.error) << u.path;
        EXPECT_FALSE(FileExists(u.path));
        EXPECT_FALSE(ForceDirectories(u.path));
    }
    EXPECT_FALSE(fs::exists(w.world().driveFolder("POSTE3", 'C') / "x"));

    // Switched off in the running world, so a path that worked above now fails and the file keeps
    // its old content.
    w.world().desc().network.available = false;
    SetLastError(0);
    EXPECT_FALSE(WriteFileBytes("\\\\POSTE2\\C\\clavy.sys", "y"));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    EXPECT_EQ(hostFile(c2 / "clavy.sys"), "x");
}

TEST(FilesPathTest, ChangesAreJournalledOnTheComputerTouched) {
    TempWorld w(networkSpec());
    ASSERT_TRUE(WriteFileBytes("\\\\POSTE2\\C\\clavy.sys", "x"));
    ASSERT_TRUE(CreateDirectory("C:\\Menu D\xE9marrer"));
    // Compares line ends, so what precedes the action in a journal line doesn't matter. The size
    // test comes first because the subtraction would wrap around for a line shorter than the tail.
    auto ends = [](const std::vector<std::string>& lines, const std::string& tail) {
        for (const auto& l : lines)
            if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
        return false;
    };
    EXPECT_TRUE(ends(platform::journalLines("POSTE2"), "CREATE \\\\POSTE2\\C\\clavy.sys"));
    EXPECT_TRUE(ends(platform::journalLines("POSTE1"), "MKDIR C:\\Menu D\xE9marrer"));
    // The write was made from POSTE1 but changed POSTE2, so the journal of the caller must not
    // show it.
    EXPECT_FALSE(ends(platform::journalLines("POSTE1"), "CREATE \\\\POSTE2\\C\\clavy.sys"));
}

TEST(FilesPathTest, LinksLeadingOutOfTheWorldAreNotFollowed) {
    TempWorld w;
    const fs::path c = w.world().driveFolder("POSTE1", 'C');
    // A sibling of the world's root, named after it so that two worlds don't share one. It lies
    // outside the root and is removed at the end of the test, which a failed EXPECT still reaches.
    const fs::path outside = w.root().parent_path() / (w.root().filename().string() + "-outside");
    fs::create_directories(outside);
    putHostFile(outside / "secret.txt", "secret");
    fs::create_directory_symlink(outside, c / "out");
    fs::create_symlink(outside / "secret.txt", c / "secret.txt");
    // The target doesn't exist, so a plain existence check would call the name free and a write
    // would then create the file outside.
    fs::create_symlink(outside / "new.txt", c / "dangling.txt");
    fs::create_directories(c / "real");
    fs::create_directory_symlink(c / "real", c / "inside");

    EXPECT_FALSE(ReadFileBytes("C:\\secret.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(WriteFileBytes("C:\\out\\planted.txt", "x"));
    EXPECT_FALSE(WriteFileBytes("C:\\dangling.txt", "x"));
    EXPECT_FALSE(CopyFile("C:\\secret.txt", "C:\\copy.txt", false));
    EXPECT_FALSE(ForceDirectories("C:\\out\\made"));
    // A false result alone doesn't prove that nothing was written, so the outside folder is
    // checked as well.
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "made"));
    for (const auto& e : FindFiles("C:\\*.*", true)) {
        EXPECT_NE(e.name, "secret.txt");
        EXPECT_NE(e.name, "out");
    }
    // A link that stays inside the world is an ordinary folder.
    EXPECT_TRUE(WriteFileBytes("C:\\inside\\ok.txt", "ok"));
    EXPECT_EQ(hostFile(c / "real" / "ok.txt"), "ok");
    fs::remove_all(outside);
}

}  // namespace
}  // namespace tvm::win
