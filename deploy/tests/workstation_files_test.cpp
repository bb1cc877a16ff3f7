#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "deploy/tests/deploy_support.h"
#include "deploy/workstation_files.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace {

using namespace tvm;
using namespace tvm::deploy;
using namespace tvm::deploy::testing;

// What an append adds: two lines only, unlike the six lines of a new file.
const std::string kSection = "[TAVELMO]\r\nC:\\TAVELMO\r\n";

TEST(EcritureClavy, NewFileBeforeAndAfterTheSuiteFolderExists) {
    test::TempWorld w;
    EcritureClavy();
    EXPECT_EQ(contentOf(kClavyPath), "[TAVELMO]\r\nC:\\TAVELMO\r\n\r\n[PARTAGE]\r\nC:\\TAVELMO\r\n\r\n");

    ASSERT_TRUE(win::DeleteFile(kClavyPath));
    // The last line is the folder's short form, looked up at each call, so it is empty above and
    // filled once the folder exists. The file had to be deleted first: an existing one already
    // holds the section and would be left as it is.
    ASSERT_TRUE(win::ForceDirectories("C:\\Tavelmo"));
    EcritureClavy();
    EXPECT_EQ(contentOf(kClavyPath), "[TAVELMO]\r\nC:\\TAVELMO\r\n\r\n[PARTAGE]\r\nC:\\TAVELMO\r\nC:\\TAVELMO\r\n");
}

TEST(EcritureClavy, ExistingFiles) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // Longer than the 16 KiB read buffer, so the search must carry its state for one line across
    // several reads.
    const std::string longLine(100000, 'x');
    // The bytes at the end decide what is written. "[A]" plus Ctrl-Z is 4 bytes: writing starts at
    // offset 3, over the Ctrl-Z, and since the byte before it is "]", a CR LF goes first. With two
    // Ctrl-Z only the last is replaced, and the one left counts as an unfinished line. An empty
    // file gets no leading CR LF. The binary case gives its length, 13, because its first byte is
    // a NUL.
    const Case cases[] = {
        {"other sections", "[RESEAU]\r\nNom=A\r\n", "[RESEAU]\r\nNom=A\r\n" + kSection},
        {"section already there", "[A]\r\n[TAVELMO]\r\nautre chose\r\n", "[A]\r\n[TAVELMO]\r\nautre chose\r\n"},
        {"section as the last line, no line end", "[A]\r\n[TAVELMO]", "[A]\r\n[TAVELMO]"},
        {"small letters", "[tavelmo]\r\n", "[tavelmo]\r\n" + kSection},
        {"blank before", " [TAVELMO]\r\n", " [TAVELMO]\r\n" + kSection},
        {"blank after", "[TAVELMO] \r\n", "[TAVELMO] \r\n" + kSection},
        {"no final line end", "[RESEAU]\r\nNom=A", "[RESEAU]\r\nNom=A\r\n" + kSection},
        {"unix line ends", "[RESEAU]\nNom=A\n", "[RESEAU]\nNom=A\n" + kSection},
        {"empty", "", kSection},
        {"a very long line", longLine, longLine + "\r\n" + kSection},
        {"section after a long line", longLine + "\r\n[TAVELMO]\r\n", longLine + "\r\n[TAVELMO]\r\n"},
        // A Ctrl-Z that ends the file is written over; one anywhere else is a
        // byte of the file like any other: the search reads past it and the
        // section goes after it.
        {"Ctrl-Z at the end", "[A]\r\n\x1A", "[A]\r\n" + kSection},
        {"Ctrl-Z at the end of a line without line end", "[A]\x1A", "[A]\r\n" + kSection},
        {"section line ended by the final Ctrl-Z", "[A]\r\n[TAVELMO]\x1A", "[A]\r\n[TAVELMO]\x1A"},
        {"two Ctrl-Z at the end", "[A]\r\n\x1A\x1A", "[A]\r\n\x1A\r\n" + kSection},
        {"Ctrl-Z before the section", "[A]\r\n\x1A\r\n[TAVELMO]\r\nautre\r\n", "[A]\r\n\x1A\r\n[TAVELMO]\r\nautre\r\n"},
        {"Ctrl-Z far before the section", "[A]\r\n\x1A\r\n" + std::string(200, 'x') + "\r\n[TAVELMO]\r\n",
         "[A]\r\n\x1A\r\n" + std::string(200, 'x') + "\r\n[TAVELMO]\r\n"},
        {"Ctrl-Z inside, no section", "[A]\r\n\x1A\r\nautre\r\n", "[A]\r\n\x1A\r\nautre\r\n" + kSection},
        {"Ctrl-Z in the last line", "[A]\r\nau\x1Atre", "[A]\r\nau\x1Atre\r\n" + kSection},
        {"Ctrl-Z far from the end, no section", "\x1A" + std::string(300, 'y') + "\r\n",
         "\x1A" + std::string(300, 'y') + "\r\n" + kSection},
        {"Ctrl-Z glued to the section line", "\x1A[TAVELMO]\r\n", "\x1A[TAVELMO]\r\n" + kSection},
        {"binary", std::string("\x00\x01\xFF\x80[TAVELMO]", 13),
         std::string("\x00\x01\xFF\x80[TAVELMO]", 13) + "\r\n" + kSection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorld w;
        ASSERT_TRUE(win::WriteFileBytes(kClavyPath, c.before));
        EcritureClavy();
        EXPECT_EQ(contentOf(kClavyPath), c.after);
        // A second run adds nothing.
        EcritureClavy();
        // The section appended by the first run is now a whole line, so the search finds it and
        // returns before opening the file for writing.
        EXPECT_EQ(contentOf(kClavyPath), c.after);
    }
}

TEST(EcritureClavy, FileThatCannotBeWrittenRaises) {
    {
        SCOPED_TRACE("read-only without the section");
        test::TempWorld w;
        ASSERT_TRUE(win::WriteFileBytes(kClavyPath, "[A]\r\n"));
        ASSERT_TRUE(win::SetFileAttributes(kClavyPath, win::FILE_ATTRIBUTE_READONLY));
        EXPECT_THROW(EcritureClavy(), InOutError);
        EXPECT_EQ(contentOf(kClavyPath), "[A]\r\n");
    }
    {
        SCOPED_TRACE("read-only with the section");
        test::TempWorld w;
        ASSERT_TRUE(win::WriteFileBytes(kClavyPath, "[TAVELMO]\r\n"));
        ASSERT_TRUE(win::SetFileAttributes(kClavyPath, win::FILE_ATTRIBUTE_READONLY));
        // Reading is enough to find the section, so the read-only attribute does not matter here.
        EXPECT_NO_THROW(EcritureClavy());
    }
    {
        SCOPED_TRACE("a folder");
        test::TempWorld w;
        ASSERT_TRUE(win::CreateDirectory(kClavyPath));
        EXPECT_THROW(EcritureClavy(), InOutError);
        EXPECT_TRUE(win::DirectoryExists(kClavyPath));
    }
    {
        SCOPED_TRACE("full disk");
        test::TempWorld w;
        leaveRoom(w, "POSTE1", 'C', 10);
        EXPECT_THROW(EcritureClavy(), InOutError);
        // The 10 bytes of room take the 9 of "[TAVELMO]" and the CR; what was written before the
        // failure stays on the disk.
        EXPECT_EQ(contentOf(kClavyPath), "[TAVELMO]\r");
    }
}

TEST(EcritureMarqueurs, TwoEmptyFilesReplacingOldOnes) {
    test::TempWorld w;
    ASSERT_TRUE(win::WriteFileBytes(kCloseServerDat, "ancien"));
    EcritureMarqueurs();
    EXPECT_EQ(contentOf(kCloseServerDat), "");
    EXPECT_EQ(contentOf(kCloseServerAsk), "");

    // The second is not made when the first cannot be.
    test::TempWorld other;
    // The first world is still alive and already holds both markers; the final check relies on the
    // calls now acting on the second one.
    ASSERT_TRUE(win::WriteFileBytes(kCloseServerDat, "x"));
    ASSERT_TRUE(win::SetFileAttributes(kCloseServerDat, win::FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(EcritureMarqueurs(), InOutError);
    EXPECT_FALSE(win::FileExists(kCloseServerAsk));
}

}  // namespace
