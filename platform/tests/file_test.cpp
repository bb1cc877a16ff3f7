#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "tests/support/temp_world.h"

namespace tvm::win {
namespace {

namespace fs = std::filesystem;
using test::TempWorld;

uint32_t openError(const std::string& path, File::Mode mode) {
    try {
        File f(path, mode);
    } catch (const InOutError& e) {
        return e.code();
    }
    return 0;
}

TEST(FilesFileTest, ReadLinesUntilCtrlZ) {
    TempWorld w;
    ASSERT_TRUE(WriteFileBytes("C:\\t.txt", "l1\r\nl2\nl3\rl4\r\n\r\nl6\x1Ajunk\r\n"));
    File f("C:\\t.txt", File::Mode::Read);
    std::vector<std::string> lines;
    std::string line;
    while (f.readLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"l1", "l2", "l3", "l4", "", "l6"}));
    EXPECT_TRUE(f.eof());
    EXPECT_FALSE(f.readLine(line));
    EXPECT_EQ(line, "");

    // Seeking starts the text again.
    f.seek(0);
    EXPECT_FALSE(f.eof());
    ASSERT_TRUE(f.readLine(line));
    EXPECT_EQ(line, "l1");
    EXPECT_EQ(f.position(), 4);
    char buf[3] = {};
    EXPECT_EQ(f.read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "l2");
    EXPECT_EQ(f.position(), 6);
    f.seek(f.size() - 2);
    EXPECT_EQ(f.read(buf, 3), 2u);
    EXPECT_EQ(std::string(buf, 2), "\r\n");
    EXPECT_EQ(f.read(buf, 3), 0u);
}

TEST(FilesFileTest, LastLineWithoutLineEndAndEmptyFile) {
    TempWorld w;
    ASSERT_TRUE(WriteFileBytes("C:\\t.txt", "a\r\nlast"));
    ASSERT_TRUE(WriteFileBytes("C:\\e.txt", ""));
    File f("C:\\t.txt", File::Mode::Read);
    std::string line;
    ASSERT_TRUE(f.readLine(line));
    ASSERT_TRUE(f.readLine(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(f.readLine(line));
    File e("C:\\e.txt", File::Mode::Read);
    EXPECT_TRUE(e.eof());
    EXPECT_FALSE(e.readLine(line));
    // A long line is read whole.
    ASSERT_TRUE(WriteFileBytes("C:\\long.txt", std::string(10000, 'x') + "\r\ny"));
    File l("C:\\long.txt", File::Mode::Read);
    ASSERT_TRUE(l.readLine(line));
    EXPECT_EQ(line.size(), 10000u);
    ASSERT_TRUE(l.readLine(line));
    EXPECT_EQ(line, "y");
}

TEST(FilesFileTest, ModesAndErrors) {
    TempWorld w;
    EXPECT_EQ(openError("C:\\none.txt", File::Mode::Read), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(openError("C:\\nodir\\none.txt", File::Mode::Create), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(openError("C:\\none.txt", File::Mode::Append), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(openError("C:\\WINDOWS", File::Mode::Read), ERROR_ACCESS_DENIED);
    EXPECT_EQ(openError("\\\\NOBODY\\C\\x", File::Mode::Create), ERROR_BAD_NETPATH);
    try {
        File f("C:\\none.txt", File::Mode::Read);
        FAIL();
    } catch (const InOutError& e) {
        EXPECT_EQ(e.text(), "Erreur E/S 2");
    }

    {
        File f("C:\\f.dat", File::Mode::Create);
        f.write("hello world");
        f.seek(6);
        f.write("WORLD");
        EXPECT_EQ(f.size(), 11);
    }
    EXPECT_EQ(ReadFileBytes("C:\\f.dat"), "hello WORLD");
    {
        File f("C:\\f.dat", File::Mode::ReadWrite);
        std::string line;
        char c;
        ASSERT_EQ(f.read(&c, 1), 1u);
        f.write("E");  // goes where the reader stands, not after its read-ahead
        f.close();
        f.close();
        EXPECT_FALSE(f.isOpen());
        EXPECT_THROW(f.write("x"), InOutError);
    }
    EXPECT_EQ(ReadFileBytes("C:\\f.dat"), "hEllo WORLD");
    {
        File f("C:\\f.dat", File::Mode::Append);
        f.write("!");
    }
    {
        File f("C:\\g.dat", File::Mode::CreateOrAppend);
        f.write("1");
    }
    {
        File f("C:\\g.dat", File::Mode::CreateOrAppend);
        f.write("2");
    }
    EXPECT_EQ(ReadFileBytes("C:\\f.dat"), "hEllo WORLD!");
    EXPECT_EQ(ReadFileBytes("C:\\g.dat"), "12");
    {
        File f("C:\\g.dat", File::Mode::Read);
        EXPECT_THROW(f.write("x"), InOutError);
        EXPECT_THROW(f.seek(-1), InOutError);
    }
    EXPECT_EQ(GetFileAttributes("C:\\g.dat"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST(FilesFileTest, MovedFileStaysOpenAndChangesAreJournalled) {
    TempWorld w;
    File moved;
    {
        File f("C:\\j.dat", File::Mode::Create);
        f.write("x");
        moved = std::move(f);
        EXPECT_FALSE(f.isOpen());
    }
    EXPECT_TRUE(moved.isOpen());
    moved.write("y");
    moved.close();
    EXPECT_EQ(ReadFileBytes("C:\\j.dat"), "xy");
    {
        File f("C:\\j.dat", File::Mode::Append);
        f.write("z");
    }
    {
        File f("C:\\j.dat", File::Mode::Read);  // reading changes nothing
        char c;
        f.read(&c, 1);
    }
    size_t creates = 0, writes = 0;
    for (const auto& l : platform::journalLines("POSTE1")) {
        if (l.find("CREATE C:\\j.dat") != std::string::npos) ++creates;
        if (l.find("WRITE C:\\j.dat") != std::string::npos) ++writes;
    }
    EXPECT_EQ(creates, 1u);
    EXPECT_EQ(writes, 1u);
}

}  // namespace
}  // namespace tvm::win

namespace tvm::win {
namespace {

// Overwriting a file in place and cutting it where the writing stopped: the
// package engine reuses its member file this way.
TEST(FilesFileTest, TruncateEndsTheFileAtThePosition) {
    test::TempWorld w;
    ASSERT_TRUE(WriteFileBytes("C:\\m.dat", "0123456789"));
    {
        File f("C:\\m.dat", File::Mode::ReadWrite);
        f.write("abc");
        f.truncate();
        EXPECT_EQ(f.size(), 3);
    }
    EXPECT_EQ(ReadFileBytes("C:\\m.dat"), "abc");
    {
        File f("C:\\m.dat", File::Mode::ReadWrite);
        f.truncate();
    }
    EXPECT_EQ(ReadFileBytes("C:\\m.dat"), "");

    // After a line read, the file ends where the reader is, not where the
    // read-ahead went, and the writing goes on from there.
    ASSERT_TRUE(WriteFileBytes("C:\\m.dat", "ab\r\ncdefgh"));
    {
        File f("C:\\m.dat", File::Mode::ReadWrite);
        std::string line;
        ASSERT_TRUE(f.readLine(line));
        EXPECT_EQ(line, "ab");
        f.truncate();
        EXPECT_EQ(f.size(), 4);
        f.write("xy");
    }
    EXPECT_EQ(ReadFileBytes("C:\\m.dat"), "ab\r\nxy");

    // A read-only file cannot even be opened for it.
    ASSERT_TRUE(WriteFileBytes("C:\\ro.dat", "keep"));
    ASSERT_TRUE(SetFileAttributes("C:\\ro.dat", FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(File("C:\\ro.dat", File::Mode::ReadWrite), InOutError);
    EXPECT_EQ(ReadFileBytes("C:\\ro.dat"), "keep");
}

// The position a file keeps (the folder view reads and writes at it, and
// asks the host for none): reads, writes, seeks, truncates and lines in any
// order land where a file of byte would put them, within a FolderIndexScope
// and without, appended to or not.
TEST(FilesFileTest, ThePositionFollowsEveryKindOfAccess) {
    for (const bool indexed : {false, true}) {
        for (const File::Mode mode : {File::Mode::ReadWrite, File::Mode::Create, File::Mode::Append}) {
            SCOPED_TRACE(std::string(indexed ? "indexed, " : "") + "mode " + std::to_string(static_cast<int>(mode)));
            test::TempWorld w;
            std::optional<FolderIndexScope> scope;
            if (indexed) scope.emplace();
            ASSERT_TRUE(WriteFileBytes("C:\\p.dat", "ab\r\ncd\r\nef"));
            std::string model = mode == File::Mode::Create ? "" : "ab\r\ncd\r\nef";
            size_t at = 0;
            const bool append = mode == File::Mode::Append;
            File f("C:\\p.dat", mode);
            std::mt19937 rnd(7);
            for (int step = 0; step < 400; ++step) {
                SCOPED_TRACE(step);
                switch (rnd() % 6) {
                    case 0: {  // write
                        const std::string bytes(1 + rnd() % 5, static_cast<char>('g' + rnd() % 10));
                        f.write(bytes);
                        if (append) at = model.size();
                        if (model.size() < at) model.resize(at, '\0');
                        model.replace(at, std::min(bytes.size(), model.size() - at), bytes);
                        at += bytes.size();
                        break;
                    }
                    case 1: {  // seek, within the file or past its end
                        const size_t to = rnd() % (model.size() + 3);
                        f.seek(static_cast<int64_t>(to));
                        at = to;
                        break;
                    }
                    case 2: {               // read
                        if (append) break;  // opened for writing only
                        char buf[8];
                        const size_t want = 1 + rnd() % 7;
                        const size_t got = f.read(buf, want);
                        const std::string expected = at < model.size() ? model.substr(at, want) : "";
                        ASSERT_EQ(std::string(buf, got), expected);
                        at += got;
                        break;
                    }
                    case 3:  // position and size
                        if (!append) {
                            ASSERT_EQ(f.position(), static_cast<int64_t>(at));
                        }
                        ASSERT_EQ(f.size(), static_cast<int64_t>(model.size()));
                        break;
                    case 4:  // truncate where the position is
                        if (append) break;
                        f.truncate();
                        model.resize(at, '\0');
                        break;
                    case 5: {  // a line, then the reader's place
                        if (append || at >= model.size()) break;
                        std::string line;
                        ASSERT_TRUE(f.readLine(line));
                        // A line ends at CR LF, LF or CR (no Ctrl-Z is ever written).
                        size_t end = at;
                        while (end < model.size() && model[end] != '\r' && model[end] != '\n') ++end;
                        ASSERT_EQ(line, model.substr(at, end - at));
                        if (end < model.size() && model[end++] == '\r' && end < model.size() && model[end] == '\n')
                            ++end;
                        at = end;
                        ASSERT_EQ(f.position(), static_cast<int64_t>(at));
                        break;
                    }
                }
            }
            f.close();
            EXPECT_EQ(ReadFileBytes("C:\\p.dat"), model);
        }
    }
}

}  // namespace
}  // namespace tvm::win

namespace tvm::win {
namespace {

// The journal lines naming `mark`, less their time: "ACTION detail".
std::vector<std::string> journalOf(const std::string& mark) {
    std::vector<std::string> out;
    for (const auto& l : platform::journalLines("POSTE1"))
        if (l.find(mark) != std::string::npos) out.push_back(l.substr(20));
    return out;
}

// Within a batch the lines wait in memory, but none is lost or reordered:
// they are there when the journal is read while the batch lives, after many
// of them and after one longer than the batch holds, and when the batch ends
// by an exception.
TEST(FilesFileTest, JournalBatchKeepsEveryLineInOrder) {
    TempWorld w;
    try {
        const platform::JournalBatch batch;
        ASSERT_TRUE(WriteFileBytes("C:\\lot1.txt", "1"));
        ASSERT_TRUE(CreateDirectory("C:\\Lot"));
        EXPECT_EQ(journalOf("C:\\").size(), 2u);
        ASSERT_TRUE(WriteFileBytes("C:\\Lot\\lot2.txt", "2"));
        {
            const platform::JournalBatch inner;
            ASSERT_TRUE(DeleteFile("C:\\lot1.txt"));
        }
        for (int i = 0; i < 1000; ++i) platform::journal("POSTE1", "EXEC", "many " + std::string(100, 'x'));
        platform::journal("POSTE1", "EXEC", "huge " + std::string(100000, 'y'));  // more than a batch holds
        ASSERT_TRUE(SetFileAttributes("C:\\Lot\\lot2.txt", FILE_ATTRIBUTE_HIDDEN));
        throw std::runtime_error("the expansion stops");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(journalOf("EXEC many").size(), 1000u);
    const auto huge = journalOf("EXEC huge");
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_EQ(huge[0].size(), std::string("EXEC huge ").size() + 100000);
    const std::vector<std::string> expected = {"CREATE C:\\lot1.txt", "MKDIR C:\\Lot", "CREATE C:\\Lot\\lot2.txt",
                                               "DELETE C:\\lot1.txt", "ATTRIB C:\\Lot\\lot2.txt 2"};
    EXPECT_EQ(journalOf("C:\\"), expected);
}

// FileAt gives what the functions of the same names give with the path:
// results, last errors, journal lines and the file left, in the situations
// an expansion meets, with and without a folder index; what it knows of the
// file follows its own changes (a date refused once it made the file
// read-only, accepted again once it made it writable). openOrCreate is
// opening for writing, then creating when that finds no file.
// After a delete, FileAt tells whether the file deleted may be one held
// open: yes for the very file (by any of its names), no for another.
TEST(FilesFileTest, FileAtTellsWhetherItDeletedAFileHeldOpen) {
    struct Case {
        const char* deleted;
        bool mayBe;
    };
    const Case cases[] = {
        {"C:\\d\\held.dat", true},
        {"C:\\D\\HELD.DAT", true},
        {"C:\\d\\other.dat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted);
        TempWorld w;
        ASSERT_TRUE(CreateDirectory("C:\\d"));
        ASSERT_TRUE(WriteFileBytes("C:\\d\\held.dat", "held"));
        ASSERT_TRUE(WriteFileBytes("C:\\d\\other.dat", "other"));
        File held = FileAt("C:\\d\\held.dat").openOrCreate();
        FileAt at(c.deleted);
        ASSERT_TRUE(at.deleteFile());
        EXPECT_EQ(at.deletedMayBe(held), c.mayBe);
        // Asked again, from what the file told the first time.
        EXPECT_EQ(at.deletedMayBe(held), c.mayBe);
    }
}

TEST(FilesFileTest, FileAtDoesWhatThePathFunctionsDo) {
    constexpr uint32_t kDate = (40u << 25) | (5u << 21) | (6u << 16) | (7u << 11) | (8u << 5) | 5u;
    struct Case {
        const char* name;
        std::string path;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"absent", "C:\\d\\f.txt", [] { ASSERT_TRUE(CreateDirectory("C:\\d")); }},
        {"there", "C:\\d\\f.txt",
         [] {
             ASSERT_TRUE(CreateDirectory("C:\\d"));
             ASSERT_TRUE(WriteFileBytes("C:\\d\\f.txt", "ancien"));
         }},
        {"other case", "C:\\D\\F.TXT",
         [] {
             ASSERT_TRUE(CreateDirectory("C:\\d"));
             ASSERT_TRUE(WriteFileBytes("C:\\d\\f.txt", "ancien"));
         }},
        {"read-only", "C:\\d\\f.txt",
         [] {
             ASSERT_TRUE(CreateDirectory("C:\\d"));
             ASSERT_TRUE(WriteFileBytes("C:\\d\\f.txt", "ancien"));
             ASSERT_TRUE(SetFileAttributes("C:\\d\\f.txt", FILE_ATTRIBUTE_READONLY));
         }},
        {"a folder", "C:\\d\\f.txt", [] { ASSERT_TRUE(ForceDirectories("C:\\d\\f.txt")); }},
        {"no folder", "C:\\d\\f.txt", [] {}},
        {"folder is a file", "C:\\d\\f.txt", [] { ASSERT_TRUE(WriteFileBytes("C:\\d", "x")); }},
        {"invalid name", "C:\\d\\f<.txt", [] { ASSERT_TRUE(CreateDirectory("C:\\d")); }},
    };
    // Each step's result and last error, the journal lines, the file left.
    auto run = [](const Case& c, bool fileAt, bool indexed) {
        TempWorld w;
        c.setUp();
        platform::clearJournal(w.session().computerName());
        std::optional<FolderIndexScope> scope;
        if (indexed) scope.emplace();
        std::vector<std::string> out;
        auto note = [&](const char* step, bool ok) {
            out.push_back(std::string(step) + " " + (ok ? "ok" : "failed") + " " + std::to_string(GetLastError()));
        };
        auto create = [&](auto&& make) {
            try {
                File f = make();
                f.write("nouveau");
                out.push_back("create ok");
            } catch (const InOutError& e) {
                out.push_back("create " + std::to_string(e.code()));
            }
        };
        auto read = [&](auto&& open) {
            try {
                File f = open();
                char buf[16];
                out.push_back("read " + std::string(buf, f.read(buf, sizeof buf)));
            } catch (const InOutError& e) {
                out.push_back("read " + std::to_string(e.code()));
            }
        };
        auto openOrCreate = [&](auto&& open) {
            try {
                File f = open();
                out.push_back("open or create ok " + std::to_string(f.size()));
            } catch (const InOutError& e) {
                out.push_back("open or create " + std::to_string(e.code()));
            }
        };
        // A last error left by something else must not show through.
        SetLastError(ERROR_SHARING_VIOLATION);
        if (fileAt) {
            FileAt at(c.path);
            openOrCreate([&] { return at.openOrCreate(); });
            note("exists", at.fileExists());
            note("delete", at.deleteFile());
            create([&] { return at.create(); });
            read([&] { return at.open(File::Mode::Read); });
            note("time", at.setFileDosDateTime(kDate));
            note("attributes", at.setFileAttributes(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
            note("read-only", at.setFileAttributes(FILE_ATTRIBUTE_READONLY));
            note("time when read-only", at.setFileDosDateTime(kDate + 1));
            note("writable", at.setFileAttributes(FILE_ATTRIBUTE_ARCHIVE));
            note("time again", at.setFileDosDateTime(kDate + 2));
        } else {
            openOrCreate([&] {
                const uint32_t before = GetLastError();
                try {
                    return File(c.path, File::Mode::ReadWrite);
                } catch (const InOutError& e) {
                    if (e.code() != ERROR_FILE_NOT_FOUND) throw;
                }
                // Made, it leaves no error of the first try.
                File made(c.path, File::Mode::Create);
                SetLastError(before);
                return made;
            });
            note("exists", FileExists(c.path));
            note("delete", DeleteFile(c.path));
            create([&] { return File(c.path, File::Mode::Create); });
            read([&] { return File(c.path, File::Mode::Read); });
            note("time", SetFileDosDateTime(c.path, kDate));
            note("attributes", SetFileAttributes(c.path, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
            note("read-only", SetFileAttributes(c.path, FILE_ATTRIBUTE_READONLY));
            note("time when read-only", SetFileDosDateTime(c.path, kDate + 1));
            note("writable", SetFileAttributes(c.path, FILE_ATTRIBUTE_ARCHIVE));
            note("time again", SetFileDosDateTime(c.path, kDate + 2));
        }
        scope.reset();
        for (const auto& l : platform::journalLines(w.session().computerName())) out.push_back(l.substr(20));
        out.push_back(ReadFileBytes(c.path).value_or("<none>"));
        out.push_back(std::to_string(GetFileAttributes(c.path)));
        out.push_back(std::to_string(GetFileDosDateTime(c.path).value_or(0)));
        // The names the drive's folder holds: a replace takes the name as given.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(w.host("C:\\d"), ec))
            out.push_back(e.path().filename());
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto want = run(c, false, false);
        EXPECT_EQ(run(c, false, true), want);
        EXPECT_EQ(run(c, true, false), want);
        EXPECT_EQ(run(c, true, true), want);
    }
}

}  // namespace
}  // namespace tvm::win
