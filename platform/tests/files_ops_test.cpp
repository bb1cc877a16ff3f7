/*
 * Checks the Windows-style file calls against a temporary world: folders, attributes, copying,
 * moving, DOS dates, short names and listings. A TempWorld comes first in each test that touches
 * files, since the "C:\\" paths resolve inside it; a call's result and last error are then
 * checked, and often the host file system is looked at directly through w.host(), stat or the
 * extended attributes. Steps within a test build on the folders and numbers left by the earlier
 * ones, so their order matters. Four tests repeat one body without and with a FolderIndexScope and
 * expect answers that do not depend on it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/text.h"
#include "tests/support/temp_world.h"

namespace tvm::win {
namespace {

namespace fs = std::filesystem;
using test::TempWorld;

// Reads the bytes straight from the host, so a check does not rely on the layer under test. A file
// that cannot be opened reads as an empty string, so compare with text that is not empty.
std::string hostFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FilesOpsTest, CreateAndDeleteFilesAndFolders) {
    TempWorld w;
    // A missing parent is an error for CreateDirectory, which makes one level; ForceDirectories
    // below makes the levels in between.
    EXPECT_FALSE(CreateDirectory("C:\\a\\b"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(CreateDirectory("C:\\a"));
    // The host would accept "A" beside "a", but to the layer they are one name, so the second is
    // refused.
    EXPECT_FALSE(CreateDirectory("C:\\A"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(ForceDirectories("C:\\a\\b\\c\\"));
    EXPECT_TRUE(ForceDirectories("C:\\a\\b"));  // already there
    EXPECT_TRUE(DirectoryExists("C:\\a\\b\\c"));
    // FileExists answers for files and DirectoryExists for folders: each says no to the other
    // kind, here and for f.txt below.
    EXPECT_FALSE(FileExists("C:\\a\\b\\c"));

    ASSERT_TRUE(WriteFileBytes("C:\\a\\f.txt", "one"));
    EXPECT_TRUE(FileExists("C:\\a\\f.txt"));
    EXPECT_FALSE(DirectoryExists("C:\\a\\f.txt"));
    // Appending extends a file that is there (3 + 3 = 6 bytes, the size checked below) and makes
    // one that is not, as g.txt shows.
    ASSERT_TRUE(AppendFileBytes("C:\\a\\f.txt", "two"));
    ASSERT_TRUE(AppendFileBytes("C:\\a\\g.txt", "new"));
    EXPECT_EQ(ReadFileBytes("C:\\a\\f.txt"), "onetwo");
    EXPECT_EQ(ReadFileBytes("C:\\a\\g.txt"), "new");
    EXPECT_EQ(GetFileSize("C:\\a\\f.txt"), 6u);
    EXPECT_FALSE(ForceDirectories("C:\\a\\f.txt\\sub"));
    // A folder in the file's place gives access denied, while a missing parent folder gives path
    // not found.
    EXPECT_FALSE(WriteFileBytes("C:\\a", "x"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(WriteFileBytes("C:\\nowhere\\x", "x"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // The folder still holds b, f.txt and g.txt, so it must be refused and left whole; the steps
    // below go on using it.
    EXPECT_FALSE(RemoveDirectory("C:\\a"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectory("C:\\a\\f.txt"));
    EXPECT_FALSE(RemoveDirectory("C:\\"));
    EXPECT_FALSE(DeleteFile("C:\\a\\b"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Deleted under another letter case than it was made with; the lookup right after, by the
    // first spelling, must see it gone.
    EXPECT_TRUE(DeleteFile("C:\\a\\F.TXT"));
    EXPECT_FALSE(FileExists("C:\\a\\f.txt"));
    // Two codes to keep apart: the folder is there but not the file (file not found), or the
    // folder itself is missing (path not found).
    EXPECT_FALSE(DeleteFile("C:\\a\\f.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFile("C:\\zz\\f.txt"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(ReadFileBytes("C:\\a\\f.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectory("C:\\a\\b\\c"));
    EXPECT_FALSE(DirectoryExists("C:\\a\\b\\c"));
}

// ForceDirectories makes the folders missing below the deepest one there,
// and only those (one MKDIR line each); a file in the way or a drive that is
// not there fails it with the code CreateDirectory or the drive gives. Within
// a FolderIndexScope it finds the deepest folder there in one walk: the
// folders made, their host names, the results, last errors and journal lines
// are the same as without one.
TEST(FilesOpsTest, ForceDirectoriesMakesOnlyWhatIsMissing) {
    // The rows run in this order on one tree, each finding what the earlier ones made. With C:\a
    // there, the first row makes b and c (2 lines); the fourth adds d alone (1); the fifth makes
    // New, Deeper and Still (3); the sixth finds New\Deeper by another case and makes Last (1).
    // Moving or adding a row changes the counts after it.
    const struct {
        const char* path;
        bool ok;
        uint32_t error;
        size_t made;
    } cases[] = {
        {"C:\\a\\b\\c", true, ERROR_SUCCESS, 2},
        {"C:\\A\\B", true, ERROR_SUCCESS, 0},
        {"C:\\", true, ERROR_SUCCESS, 0},
        {"C:\\a\\b\\c\\d\\", true, ERROR_SUCCESS, 1},
        {"C:\\A\\New\\Deeper\\Still", true, ERROR_SUCCESS, 3},
        {"C:\\a\\NEW\\deeper\\Last", true, ERROR_SUCCESS, 1},
        {"C:\\a\\f.txt\\sub", false, ERROR_ALREADY_EXISTS, 0},
        {"C:\\a\\f.txt\\sub\\below", false, ERROR_ALREADY_EXISTS, 0},
        {"C:\\a\\f.txt", false, ERROR_ALREADY_EXISTS, 0},
        {"Z:\\x\\y", false, ERROR_PATH_NOT_FOUND, 0},
    };
    // Cuts the 20 characters of date, time and blank (10 + 1 + 8 + 1), as the two runs are
    // journalled at different moments and could not compare equal otherwise. The min keeps a
    // shorter line from making substr throw; it becomes empty.
    auto withoutTimes = [](std::vector<std::string> lines) {
        for (auto& l : lines) l = l.substr(std::min(l.size(), size_t{20}));  // "YYYY-MM-DD hh:mm:ss "
        return lines;
    };
    // Indexed by the bool of the loop: 0 holds the run without a scope, 1 the run with one.
    std::vector<std::string> journals[2];
    for (const bool scoped : {false, true}) {
        TempWorld w;
        ASSERT_TRUE(CreateDirectory("C:\\a"));
        ASSERT_TRUE(WriteFileBytes("C:\\a\\f.txt", "x"));
        // Opened after C:\a and f.txt are made, so the scope meets a folder already filled. Being
        // declared after w, it ends before the world does.
        std::optional<FolderIndexScope> scope;
        if (scoped) scope.emplace();
        // Adds 1 for each line holding " MKDIR " and 0 for the others. The journal keeps growing
        // during a run, hence the difference taken around each call below.
        auto mkdirLines = [] {
            size_t n = 0;
            for (const auto& l : platform::journalLines("POSTE1")) n += l.find(" MKDIR ") != std::string::npos;
            return n;
        };
        for (const auto& c : cases) {
            const size_t before = mkdirLines();
            EXPECT_EQ(ForceDirectories(c.path), c.ok) << c.path << (scoped ? " (scoped)" : "");
            EXPECT_EQ(GetLastError(), c.error) << c.path << (scoped ? " (scoped)" : "");
            EXPECT_EQ(mkdirLines() - before, c.made) << c.path << (scoped ? " (scoped)" : "");
        }
        EXPECT_TRUE(DirectoryExists("C:\\a\\b\\c\\d"));
        EXPECT_FALSE(DirectoryExists("C:\\a\\f.txt\\sub"));
        // The names given are kept below the deepest folder there.
        EXPECT_TRUE(fs::is_directory(w.host("C:\\a") / "New" / "Deeper" / "Still"));
        EXPECT_TRUE(fs::is_directory(w.host("C:\\a") / "New" / "Deeper" / "Last"));
        // The sixth row asked for "NEW": the host tells case apart, so a second folder of that
        // name would show here if the lookup had missed "New".
        EXPECT_FALSE(fs::exists(w.host("C:\\a") / "NEW"));
        // A drive letter given in lower case is journalled as every other
        // line's: in upper case.
        ASSERT_TRUE(ForceDirectories("c:\\tavelmo\\doc"));
        const auto lines = withoutTimes(platform::journalLines("POSTE1"));
        // Must stop the test when it fails: with fewer than two lines, size() - 2 would wrap round
        // or back() would have nothing to return.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "MKDIR C:\\tavelmo");
        EXPECT_EQ(lines.back(), "MKDIR C:\\tavelmo\\doc");
        journals[scoped] = lines;
    }
    EXPECT_EQ(journals[0], journals[1]);
}

// We run as root: the layer itself must keep read-only files intact.
TEST(FilesOpsTest, ReadOnlyFileSurvivesEveryWrite) {
    TempWorld w;
    ASSERT_TRUE(WriteFileBytes("C:\\ro.txt", "keep"));
    ASSERT_TRUE(WriteFileBytes("C:\\other.txt", "other"));
    ASSERT_TRUE(SetFileAttributes("C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
    const fs::path host = w.host("C:\\ro.txt");
    struct stat st {};
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    // 0222 is the write bit of owner, group and others together; none may be left.
    EXPECT_EQ(st.st_mode & 0222, 0u);  // mirrored to the host write bits

    // Each op returns true if the write went through, so false is the answer wanted. Both the
    // target spelled in another case and the file as the target of a copy or move are tried.
    const struct {
        const char* what;
        std::function<bool()> op;
    } attempts[] = {
        {"delete", [] { return DeleteFile("C:\\ro.txt"); }},
        {"write", [] { return WriteFileBytes("c:\\RO.TXT", "lost"); }},
        {"append", [] { return AppendFileBytes("C:\\ro.txt", "lost"); }},
        {"copy over", [] { return CopyFile("C:\\other.txt", "C:\\ro.txt", false); }},
        {"move over", [] { return MoveFile("C:\\other.txt", "C:\\ro.txt"); }},
        {"time", [] { return SetFileDosDateTime("C:\\ro.txt", 0x24CF6DAF); }},
        {"rewrite",
         [] {
             // Opening for a rewrite must throw, and with access denied: no exception, or another
             // code, returns true and fails the check. The two File cases below follow the same
             // rule.
             try {
                 File f("C:\\ro.txt", File::Mode::Create);
             } catch (const InOutError& e) {
                 return e.code() != ERROR_ACCESS_DENIED;
             }
             return true;
         }},
        {"reset rw",
         [] {
             try {
                 File f("C:\\ro.txt", File::Mode::ReadWrite);
             } catch (const InOutError& e) {
                 return e.code() != ERROR_ACCESS_DENIED;
             }
             return true;
         }},
        {"append file",
         [] {
             try {
                 File f("C:\\ro.txt", File::Mode::CreateOrAppend);
             } catch (const InOutError& e) {
                 return e.code() != ERROR_ACCESS_DENIED;
             }
             return true;
         }},
    };
    for (const auto& a : attempts) {
        SetLastError(0);
        EXPECT_FALSE(a.op()) << a.what;
        // Looked at after every attempt and on the host, so a file emptied before the refusal is
        // caught and tied to the call that did it.
        EXPECT_EQ(hostFile(host), "keep") << a.what;
    }
    EXPECT_EQ(ReadFileBytes("C:\\ro.txt"), "keep");
    // Reading stays allowed. The reader lives to the end of the test, so the file is still open
    // when it is deleted below.
    File reader("C:\\ro.txt", File::Mode::Read);
    EXPECT_EQ(reader.size(), 4);

    // Once the attribute is cleared the file is ordinary again.
    ASSERT_TRUE(SetFileAttributes("C:\\ro.txt", 0));
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    // Clearing the attribute must give the owner's write bit back to the host file; what group and
    // others get is not checked.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_TRUE(DeleteFile("C:\\ro.txt"));
}

// A file that holds no attribute record (a run killed after making it, and
// before it could store one, leaves it so) gets one when it is written
// again, whichever way: it counts as archived, and now says so itself.
TEST(FilesOpsTest, AFileWithoutItsRecordGetsOneWhenWritten) {
    // The File objects are temporaries, destroyed at the end of their statement, so the file is
    // closed before the checks look at it. An ASSERT that fails inside a lambda leaves the lambda
    // alone, and the checks after it still run.
    const struct {
        const char* name;
        std::function<void(const std::string&)> write;
    } cases[] = {
        {"create", [](const std::string& p) { File(p, File::Mode::Create).write("new", 3); }},
        {"read-write", [](const std::string& p) { File(p, File::Mode::ReadWrite).write("new", 3); }},
        {"append", [](const std::string& p) { File(p, File::Mode::Append).write("new", 3); }},
        {"whole", [](const std::string& p) { ASSERT_TRUE(WriteFileBytes(p, "new")); }},
        {"whole append", [](const std::string& p) { ASSERT_TRUE(AppendFileBytes(p, "new")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorld w;
        std::ofstream(w.host("C:\\bare.txt"), std::ios::binary) << "old";
        // Must hold the whole record: getxattr returns -1 for a buffer too small just as for an
        // attribute not there, and the check after the write would then fail for the wrong reason.
        char buf[64];
        // Makes sure the starting point is right: a file made through the host carries no record
        // yet.
        ASSERT_LT(::getxattr(w.host("C:\\bare.txt").c_str(), "user.DOSATTRIB", buf, sizeof buf), 0);
        c.write("C:\\bare.txt");
        EXPECT_GT(::getxattr(w.host("C:\\bare.txt").c_str(), "user.DOSATTRIB", buf, sizeof buf), 0);
        // This answer alone would prove nothing, since a file without a record counts as archived
        // too; the getxattr above shows that one was stored.
        EXPECT_EQ(GetFileAttributes("C:\\bare.txt"), FILE_ATTRIBUTE_ARCHIVE);
    }
}

TEST(FilesOpsTest, AttributesPersist) {
    TempWorld w;
    ASSERT_TRUE(WriteFileBytes("C:\\f.txt", "x"));
    EXPECT_EQ(GetFileAttributes("C:\\f.txt"), FILE_ATTRIBUTE_ARCHIVE);  // new files are archived
    ASSERT_TRUE(CreateDirectory("C:\\d"));
    EXPECT_EQ(GetFileAttributes("C:\\d"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes("C:\\"), FILE_ATTRIBUTE_DIRECTORY);
    // A missing name gives the invalid value, not 0, and the reason is in the last error.
    EXPECT_EQ(GetFileAttributes("C:\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetFileAttributes("C:\\none", 0));

    const uint32_t all =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributes("C:\\f.txt", all));
    // The caller passes the hidden bit alone; the directory bit belongs to the entry itself and is
    // still in the answer read back below.
    ASSERT_TRUE(SetFileAttributes("C:\\d", FILE_ATTRIBUTE_HIDDEN));
    {
        // A new session over the same world reads them back.
        platform::ScopedSession again(std::make_shared<platform::Session>(platform::World::load(w.root())));
        EXPECT_EQ(GetFileAttributes("C:\\F.TXT"), all);
        EXPECT_EQ(GetFileAttributes("C:\\d"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    }
    // Normal stands for no other attribute: it clears the four set above, archive included, so the
    // append below can be seen to set archive again. The answer is then archive alone, without
    // normal.
    ASSERT_TRUE(SetFileAttributes("C:\\f.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributes("C:\\f.txt"), FILE_ATTRIBUTE_NORMAL);
    // Writing marks the file for backup again.
    ASSERT_TRUE(AppendFileBytes("C:\\f.txt", "y"));
    EXPECT_EQ(GetFileAttributes("C:\\f.txt"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST(FilesOpsTest, CopyFileLikeWindows) {
    TempWorld w;
    ASSERT_TRUE(WriteFileBytes("C:\\src.txt", "content"));
    // The date has to be set before the read-only attribute, which would make SetFileDosDateTime
    // refuse the file.
    ASSERT_TRUE(SetFileDosDateTime("C:\\src.txt", 0x24CF6DAF));
    ASSERT_TRUE(SetFileAttributes("C:\\src.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

    // The last argument true means the target must not exist yet. The copy takes over the date and
    // exactly the source's attributes: a new file would otherwise be marked archived.
    ASSERT_TRUE(CopyFile("C:\\src.txt", "C:\\dst.txt", true));
    EXPECT_EQ(ReadFileBytes("C:\\dst.txt"), "content");
    EXPECT_EQ(GetFileAttributes("C:\\dst.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileDosDateTime("C:\\dst.txt"), 0x24CF6DAFu);

    ASSERT_TRUE(WriteFileBytes("C:\\old.txt", "old"));
    // The same call on a target already there must fail and leave its bytes; with false, below, it
    // replaces them.
    EXPECT_FALSE(CopyFile("C:\\src.txt", "C:\\old.txt", true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadFileBytes("C:\\old.txt"), "old");
    EXPECT_TRUE(CopyFile("C:\\src.txt", "C:\\old.txt", false));
    EXPECT_EQ(ReadFileBytes("C:\\old.txt"), "content");

    EXPECT_FALSE(CopyFile("C:\\missing.txt", "C:\\x.txt", false));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A copy that fails for want of a source must not leave an empty target behind.
    EXPECT_FALSE(FileExists("C:\\x.txt"));
}

TEST(FilesOpsTest, CopyOntoItselfKeepsTheFile) {
    TempWorld w;
    ASSERT_TRUE(WriteFileBytes("C:\\clavy.sys", "[TAVELMO]"));
    // One file under three spellings: as made, in another case, and through the computer's share.
    // Overwriting is allowed here, so the layer has to notice that both names reach one file;
    // opening the target for writing first would empty the source.
    for (const char* same : {"C:\\clavy.sys", "c:\\CLAVY.SYS", "\\\\POSTE1\\C\\clavy.sys"}) {
        EXPECT_FALSE(CopyFile("C:\\clavy.sys", same, false)) << same;
        EXPECT_EQ(ReadFileBytes("C:\\clavy.sys"), "[TAVELMO]") << same;
    }
}

TEST(FilesOpsTest, MoveFile) {
    TempWorld w;
    ASSERT_TRUE(WriteFileBytes("C:\\a.ln0", "link"));
    ASSERT_TRUE(WriteFileBytes("C:\\b.lnk", "other"));
    // MoveFile does not replace a target: b.lnk keeps its bytes, and a.ln0 must still be there for
    // the move that follows.
    EXPECT_FALSE(MoveFile("C:\\a.ln0", "C:\\b.lnk"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadFileBytes("C:\\b.lnk"), "other");
    ASSERT_TRUE(MoveFile("C:\\a.ln0", "C:\\a.lnk"));
    EXPECT_FALSE(FileExists("C:\\a.ln0"));
    EXPECT_EQ(ReadFileBytes("C:\\a.lnk"), "link");
    // A new letter case is a rename of the same file.
    ASSERT_TRUE(MoveFile("C:\\a.lnk", "C:\\A.LNK"));
    // Asked of the host, which tells case apart; FileExists would say yes even if the name had
    // stayed a.lnk.
    EXPECT_TRUE(fs::exists(w.host("C:\\") / "A.LNK"));
    // Read-only files may be renamed, as on Windows.
    ASSERT_TRUE(SetFileAttributes("C:\\A.LNK", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectory("C:\\d"));
    ASSERT_TRUE(MoveFile("C:\\A.LNK", "C:\\d\\x.lnk"));
    EXPECT_EQ(GetFileAttributes("C:\\d\\x.lnk"), FILE_ATTRIBUTE_READONLY);
    // A folder cannot be moved into itself.
    EXPECT_FALSE(MoveFile("C:\\d", "C:\\d\\e"));
    EXPECT_FALSE(MoveFile("C:\\none", "C:\\y"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The source is there this time, so the code speaks of the target's missing folder.
    EXPECT_FALSE(MoveFile("C:\\d\\x.lnk", "C:\\nofolder\\y"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Sets the process's TZ for as long as the object lives, then puts back the value found or removes
// the variable if there was none. tzset after each change makes the C library take it up. Nested
// objects must end in reverse order, or the wrong value stays; TZ belongs to the whole process, so
// other threads see it too.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // Copied before setenv runs, because the pointer getenv returns may not outlive a change
        // of the variable.
        if (const char* old = std::getenv("TZ")) old_ = old;
        had_ = std::getenv("TZ") != nullptr;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Means something only if had_ is true: an unset TZ and an empty one both leave it empty, and
    // the destructor must tell them apart.
    std::string old_;
    bool had_ = false;
};

// Within a FolderIndexScope each date is converted once: the answers are the
// same, also for a date met twice, and a scope that ends in another time zone
// leaves nothing to the next one.
TEST(FilesOpsTest, DosDateTimeIsLocalTime) {
    TempWorld w;
    ASSERT_TRUE(WriteFileBytes("C:\\f.txt", "x"));
    {
        // Converts the first date of the table below in another zone. If that result outlived the
        // scope, the same date would come out two hours late in the summer case. The scope is
        // declared after the zone, so it ends while UTC is still set.
        ScopedTimeZone utc("UTC0");
        FolderIndexScope scope;
        ASSERT_TRUE(SetFileDosDateTime("C:\\f.txt", 0x24CF6DAF));
    }
    // One hour ahead of UTC, two from the last Sunday of March to the last Sunday of October.
    // Written out as a rule, it needs no time zone files on the host.
    ScopedTimeZone paris("CET-1CEST,M3.5.0,M10.5.0/3");
    // The upper half holds the date as year - 1980, month and day in 7, 4 and 5 bits; the lower
    // half hours, minutes and seconds / 2 in 5, 6 and 5. 0x24CF gives 18, 6, 15, so 1998-06-15,
    // and 0x6DAF gives 13, 45, 15, so 13:45:30. In summer time that is 11:45:30 UTC; the winter
    // row is 12:45:30 UTC.
    const struct {
        uint32_t dos;
        std::time_t utc;
    } cases[] = {
        {0x24CF6DAF, 897911130},  // 1998-06-15 13:45:30, summer time
        {0x242F6DAF, 884868330},  // 1998-01-15 13:45:30, winter time
        {0x00210000, 315529200},  // 1980-01-01 00:00:00
    };
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "within a scope" : "without a scope");
        std::optional<FolderIndexScope> scope;
        if (indexed) scope.emplace();
        // The second round meets dates already converted in the same scope, so a remembered answer
        // is checked like a fresh one.
        for (int round = 0; round < 2; ++round) {
            for (const auto& c : cases) {
                ASSERT_TRUE(SetFileDosDateTime("C:\\f.txt", c.dos)) << c.dos;
                struct stat st {};
                ASSERT_EQ(::stat(w.host("C:\\f.txt").c_str(), &st), 0);
                // The host keeps the time in UTC, which checks the way in by itself; the line
                // after checks the way back. An error made equally in both directions would pass
                // that one alone.
                EXPECT_EQ(st.st_mtime, c.utc) << c.dos;
                EXPECT_EQ(GetFileDosDateTime("C:\\f.txt"), c.dos);
            }
            // Each field is in its own range, so the calendar has to be asked: 1998 has 28 days in
            // February, and mktime would quietly turn this into 2 March.
            EXPECT_FALSE(SetFileDosDateTime("C:\\f.txt", (18u << 25) | (2u << 21) | (30u << 16)));  // 30 February
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
    }
}

TEST(FilesOpsTest, DosDateTimeConversions) {
    // Going to a file time and back must return the very same bits.
    const uint32_t valid[] = {0x24CF6DAF, 0x00210000, 0xFF9FBF7D, 0x2C5A0000 /* 2002-02-26 */};
    for (uint32_t dos : valid) {
        auto t = DosDateTimeToFileTime(dos);
        ASSERT_TRUE(t) << std::hex << dos;
        EXPECT_EQ(FileTimeToDosDateTime(*t), dos) << std::hex << dos;
    }
    // The last two start from 0x00210000, valid in the list above, and put one field out of range,
    // so the refusal can come from that field alone. The seconds field counts pairs: 30 in it
    // means 60 seconds.
    const uint32_t invalid[] = {
        0,                                       // day 0, month 0
        (18u << 25) | (13u << 21) | (1u << 16),  // month 13
        (18u << 25) | (2u << 21) | (30u << 16),  // 30 February
        0x00210000 | (24u << 11),                // hour 24
        0x00210000 | 30u,                        // 60 seconds
    };
    for (uint32_t dos : invalid) EXPECT_FALSE(DosDateTimeToFileTime(dos)) << std::hex << dos;
    TempWorld w;
    ASSERT_TRUE(WriteFileBytes("C:\\f.txt", "x"));
    EXPECT_FALSE(SetFileDosDateTime("C:\\f.txt", 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Odd seconds do not exist in a DOS time: they round down.
    auto t = DosDateTimeToFileTime(0x24CF6DAF);
    // 13:45:31 comes back as 13:45:30.
    EXPECT_EQ(FileTimeToDosDateTime(*t + std::chrono::seconds(1)), 0x24CF6DAFu);
    // Before 1980 there is no DOS date: the first one stands in.
    EXPECT_EQ(FileTimeToDosDateTime(std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(0))),
              0x00210000u);
}

TEST(FilesOpsTest, ShortNames) {
    TempWorld w;  // its C: already holds "Program Files", put there from outside
    ASSERT_TRUE(CreateDirectory("C:\\Program Data"));
    ASSERT_TRUE(CreateDirectory("C:\\Programmes anciens"));
    ASSERT_TRUE(WriteFileBytes("C:\\Program Files\\x.txt", ""));
    // A name that does not fit as it stands loses its blanks and leading dots, has signs such as +
    // ; = turned into _, and is cut to six letters, "~" and a number, with three letters of
    // extension after the last dot. "ab cd" would fit in eight but lost a blank, so it is numbered
    // too: ABCD~1. "~10" takes a third character, so toolongname10 keeps five letters: TOOLO~10,
    // still eight.
    const struct {
        const char* create;  // made in C:\T in this order
        const char* shortName;
    } cases[] = {
        {"TAVELMO", "TAVELMO"},
        {"readme.txt", "README.TXT"},
        {"x.TxT", "X.TXT"},
        {"Long File Name.html", "LONGFI~1.HTM"},
        {"longfilename.htm", "LONGFI~2.HTM"},
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {"a+b;c=d.txt", "A_B_C_~1.TXT"},
        {".profile", "PROFIL~1"},
        {"D\xE9marrage", "D\xE9MARR~1"},
        {"two..dots", "TWO~1.DOT"},
        {"...x.y", "X~1.Y"},
        {"many.dots.in.name.longext", "MANYDO~1.LON"},
        {"ab cd", "ABCD~1"},
        {"toolongname", "TOOLON~1"},
        {"toolongname2", "TOOLON~2"},
        {"toolongname3", "TOOLON~3"},
        {"toolongname4", "TOOLON~4"},
        {"toolongname5", "TOOLON~5"},
        {"toolongname6", "TOOLON~6"},
        {"toolongname7", "TOOLON~7"},
        {"toolongname8", "TOOLON~8"},
        {"toolongname9", "TOOLON~9"},
        {"toolongname10", "TOOLO~10"},
    };
    ASSERT_TRUE(CreateDirectory("C:\\T"));
    // Numbers are given in the order of creation, so every file is made before the first short
    // name is asked.
    for (const auto& c : cases) ASSERT_TRUE(WriteFileBytes(std::string("C:\\T\\") + c.create, "")) << c.create;
    for (const auto& c : cases)
        EXPECT_EQ(GetShortPathName(std::string("C:\\T\\") + c.create), std::string("C:\\T\\") + c.shortName)
            << c.create;

    // Each part of the path is shortened, not just the last one. Program Files was there first and
    // holds number 1.
    EXPECT_EQ(GetShortPathName("C:\\Program Files\\x.txt"), "C:\\PROGRA~1\\X.TXT");
    EXPECT_EQ(GetShortPathName("c:\\program data"), "C:\\PROGRA~2");
    EXPECT_EQ(GetShortPathName("C:\\Programmes anciens"), "C:\\PROGRA~3");
    EXPECT_EQ(GetShortPathName("C:\\"), "C:\\");
    EXPECT_EQ(GetShortPathName("\\\\POSTE1\\C\\Program Files"), "\\\\POSTE1\\C\\PROGRA~1");
    // Numbers stay with their entries when names come and go.
    ASSERT_TRUE(RemoveDirectory("C:\\Program Data"));
    // Takes number 2, freed just above, while Programmes anciens keeps 3: a number is not moved
    // down to fill a gap.
    ASSERT_TRUE(CreateDirectory("C:\\Program Applications"));
    EXPECT_EQ(GetShortPathName("C:\\Program Files"), "C:\\PROGRA~1");
    EXPECT_EQ(GetShortPathName("C:\\Programmes anciens"), "C:\\PROGRA~3");
    EXPECT_EQ(GetShortPathName("C:\\Program Applications"), "C:\\PROGRA~2");
    // Short names reach the entry, as on Windows.
    EXPECT_TRUE(FileExists("C:\\PROGRA~1\\X.TXT"));
    EXPECT_TRUE(FileExists("c:\\t\\longfi~2.htm"));
    // The TAVELMO made earlier lies in C:\T; at the root there is none yet, so there is no short
    // name to give.
    EXPECT_FALSE(GetShortPathName("C:\\TAVELMO"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(CreateDirectory("C:\\TAVELMO"));
    EXPECT_EQ(GetShortPathName("C:\\Tavelmo"), "C:\\TAVELMO");
}

// Short names fixed by an older layer, under the longer attribute name, are
// still what the entries are known by, and a new entry does not take them.
TEST(FilesOpsTest, ShortNamesStoredByOlderWorldsAreKept) {
    TempWorld w;
    ASSERT_TRUE(CreateDirectory("C:\\T"));
    const fs::path folder = w.world().driveFolder(w.session().computerName(), 'C') / "T";
    for (const char* name : {"Long File A.txt", "Long File B.txt"}) {
        std::ofstream(folder / name) << "";
        // Stored against the order of the names: A has 2 and B has 1. Numbers worked out afresh in
        // name order would be the other way round, so the checks below can tell a stored name from
        // a computed one. name[10] is the letter after "Long File ".
        const std::string stored = name[10] == 'A' ? "LONGFI~2.TXT" : "LONGFI~1.TXT";
        ASSERT_EQ(::setxattr((folder / name).c_str(), "user.tvm.shortname", stored.data(), stored.size(), 0), 0);
    }
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "not indexed");
        std::optional<FolderIndexScope> scope;
        if (indexed) scope.emplace();
        EXPECT_EQ(GetShortPathName("C:\\T\\Long File A.txt"), "C:\\T\\LONGFI~2.TXT");
        EXPECT_EQ(GetShortPathName("C:\\T\\Long File B.txt"), "C:\\T\\LONGFI~1.TXT");
        EXPECT_TRUE(FileExists("C:\\T\\LONGFI~2.TXT"));
        // Both rounds use the same folder: C, made in the first, holds number 3, so D in the
        // second must get 4.
        const std::string made = indexed ? "C:\\T\\Long File D.txt" : "C:\\T\\Long File C.txt";
        ASSERT_TRUE(WriteFileBytes(made, ""));
        EXPECT_EQ(GetShortPathName(made), indexed ? "C:\\T\\LONGFI~4.TXT" : "C:\\T\\LONGFI~3.TXT");
    }
}

// Entries put there from outside take, in the order of their names, the
// lowest numbers the others leave free, also where two bases meet in their
// five-letter names (RAPPOR and RAPPOS both give RAPPO~10).
TEST(FilesOpsTest, EntriesFromOutsideTakeTheLowestFreeNumbersInNameOrder) {
    TempWorld w;
    ASSERT_TRUE(CreateDirectory("C:\\O"));
    // These take RAPPOR~1 to RAPPOR~5 as they are written.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(WriteFileBytes("C:\\O\\Rapport fixe " + std::to_string(i) + ".txt", ""));
    ASSERT_TRUE(DeleteFile("C:\\O\\Rapport fixe 2.txt"));  // RAPPOR~3 comes free
    const fs::path folder = w.world().driveFolder(w.session().computerName(), 'C') / "O";
    // Pads to two digits so that the order of the names is the order of the numbers; without it
    // "10" would sort before "2".
    auto two = [](int i) { return std::string(i < 10 ? "0" : "") + std::to_string(i); };
    for (int i = 0; i < 12; ++i) std::ofstream(folder / ("Rapport externe " + two(i) + ".txt")) << "";
    for (int i = 0; i < 11; ++i) std::ofstream(folder / ("Rapposition " + two(i) + ".txt")) << "";
    // RAPPOR 1, 2, 4 and 5 are taken. Externe 00 gets 3, 01 to 04 get 6 to 9, and 05 to 11 go on
    // as RAPPO~10 to RAPPO~16. Rapposition 00 to 08 have RAPPOS~1 to ~9 to themselves, but 09
    // meets the shared RAPPO names and finds 17 the lowest free. Names left out of the list, such
    // as externe 02, still hold their numbers.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Rapport externe 00.txt", "RAPPOR~3.TXT"}, {"Rapport externe 01.txt", "RAPPOR~6.TXT"},
        {"Rapport externe 04.txt", "RAPPOR~9.TXT"}, {"Rapport externe 05.txt", "RAPPO~10.TXT"},
        {"Rapport externe 11.txt", "RAPPO~16.TXT"}, {"Rapposition 00.txt", "RAPPOS~1.TXT"},
        {"Rapposition 08.txt", "RAPPOS~9.TXT"},     {"Rapposition 09.txt", "RAPPO~17.TXT"},
        {"Rapposition 10.txt", "RAPPO~18.TXT"},     {"Rapport fixe 4.txt", "RAPPOR~5.TXT"},
    };
    for (const auto& [name, shortName] : expected)
        EXPECT_EQ(GetShortPathName("C:\\O\\" + name), "C:\\O\\" + shortName) << name;
}

TEST(FilesOpsTest, FindFilesLeavesOutHiddenAndSystem) {
    TempWorld w;
    ASSERT_TRUE(ForceDirectories("C:\\dir\\sub"));
    ASSERT_TRUE(WriteFileBytes("C:\\dir\\b.ln0", "12345"));
    ASSERT_TRUE(WriteFileBytes("C:\\dir\\A.ln0", ""));
    ASSERT_TRUE(WriteFileBytes("C:\\dir\\hidden.ln0", ""));
    ASSERT_TRUE(WriteFileBytes("C:\\dir\\sys.ln0", ""));
    ASSERT_TRUE(WriteFileBytes("C:\\dir\\NOEXT", ""));
    ASSERT_TRUE(SetFileAttributes("C:\\dir\\hidden.ln0", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributes("C:\\dir\\sys.ln0", FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(SetFileDosDateTime("C:\\dir\\b.ln0", 0x24CF6DAF));

    auto names = [](const std::vector<FindEntry>& v) {
        std::vector<std::string> n;
        for (const auto& e : v) n.push_back(e.name);
        return n;
    };
    using V = std::vector<std::string>;
    // "*.*" also matches names without a dot, such as NOEXT. The order ignores case: by bytes,
    // NOEXT would come before b.ln0.
    EXPECT_EQ(names(FindFiles("C:\\dir\\*.*")), (V{".", "..", "A.ln0", "b.ln0", "NOEXT", "sub"}));
    // The second argument true lets hidden and system entries in.
    EXPECT_EQ(names(FindFiles("c:\\DIR\\*.*", true)),
              (V{".", "..", "A.ln0", "b.ln0", "hidden.ln0", "NOEXT", "sub", "sys.ln0"}));
    EXPECT_EQ(names(FindFiles("C:\\dir\\*.LN0")), (V{"A.ln0", "b.ln0"}));
    EXPECT_EQ(names(FindFiles("C:\\dir\\?.ln0")), (V{"A.ln0", "b.ln0"}));
    EXPECT_EQ(names(FindFiles("C:\\dir\\*I*.*", true)), (V{"hidden.ln0"}));
    EXPECT_EQ(names(FindFiles("C:\\dir\\s*", true)), (V{"sub", "sys.ln0"}));
    EXPECT_EQ(names(FindFiles("C:\\dir\\noext")), (V{"NOEXT"}));
    EXPECT_TRUE(FindFiles("C:\\dir\\*.xyz").empty());
    // A pattern that matches nothing and a folder that is not there both give an empty list; the
    // last error tells them apart.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(FindFiles("C:\\nodir\\*.*").empty());
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // Places 0, 3 and 5 are ".", b.ln0 and sub in the list of six checked above; a name added to
    // the folder would shift them.
    const auto all = FindFiles("C:\\dir\\*.*");
    EXPECT_EQ(all[0].attributes, FILE_ATTRIBUTE_DIRECTORY);
    const FindEntry& b = all[3];
    EXPECT_EQ(b.size, 5u);
    EXPECT_EQ(b.dosDateTime, 0x24CF6DAFu);
    EXPECT_EQ(b.attributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(b.shortName, "B.LN0");
    EXPECT_EQ(all[5].attributes, FILE_ATTRIBUTE_DIRECTORY);

    // A drive root lists no "." or "..".
    for (const auto& e : FindFiles("C:\\*.*")) {
        EXPECT_NE(e.name, ".");
        EXPECT_NE(e.name, "..");
    }
    // A pattern without a folder is looked up in the session's current directory.
    w.session().setCurrentDirectory("C:\\dir");
    EXPECT_EQ(names(FindFiles("*.ln0")), (V{"A.ln0", "b.ln0"}));
}

}  // namespace
}  // namespace tvm::win
