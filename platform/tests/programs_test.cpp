// Starting programs and documents, and the log-off.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/journal.h"
#include "platform/programs.h"
#include "platform/session.h"
#include "tests/support/temp_world.h"

namespace tvm::platform {
namespace {

// Checks starting programs, opening documents and logging off, by the returned code and by the
// lines left in the journal of POSTE1. Each test makes its own TempWorld before anything else, so
// files, session and journal start afresh. journalHas fetches the whole journal at each call and
// compares only line ends, so what precedes " EXEC ", " OPEN " or " LOGOFF" does not matter. A
// match may come from an earlier call in the same test, which is why absence has to be checked
// before the step that records the line.
bool journalHas(const std::string& suffix) {
    for (const auto& line : journalLines("POSTE1"))
        if (line.ends_with(suffix)) return true;
    return false;
}

TEST(Programs, WinExecAnswers2ForAMissingProgramAnd33Otherwise) {
    test::TempWorld tw;
    ASSERT_TRUE(win::ForceDirectories("C:\\Tavelmo\\bin"));
    ASSERT_TRUE(win::ForceDirectories("C:\\Program Files\\Outil"));
    ASSERT_TRUE(win::ForceDirectories("A:\\BD\\Disk1"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\Tavelmo\\bin\\TVMINST.EXE", "MZ"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\Program Files\\Outil\\outil.exe", "MZ"));
    ASSERT_TRUE(win::WriteFileBytes("A:\\SETUP.EXE", "MZ"));
    // A second SETUP.EXE, deeper on the same drive, lets the journalled full path tell which of
    // the two a relative command line reached.
    ASSERT_TRUE(win::WriteFileBytes("A:\\BD\\Disk1\\SETUP.EXE", "MZ"));
    struct Case {
        const char* commandLine;
        unsigned expected;
        const char* journal;  // end of the EXEC line, or nullptr
    } cases[] = {
        {"c:\\Tavelmo\\bin\\TVMINST.EXE", 33, " EXEC c:\\Tavelmo\\bin\\TVMINST.EXE"},
        {"C:\\TAVELMO\\BIN\\tvminst.exe", 33, nullptr},
        {"C:\\Tavelmo\\bin\\TVMINST", 33, nullptr},  // ".exe" added
        {"A:\\SETUP.EXE", 33, " EXEC A:\\SETUP.EXE"},
        {"SETUP.EXE", 33, nullptr},  // against the current folder A:\ .
        {"BD\\Disk1\\SETUP.EXE", 33, " EXEC A:\\BD\\Disk1\\SETUP.EXE"},
        {"C:\\Program Files\\Outil\\outil.exe /quiet", 33, " EXEC C:\\Program Files\\Outil\\outil.exe /quiet"},
        {"\"C:\\Program Files\\Outil\\outil.exe\" -x", 33, " EXEC C:\\Program Files\\Outil\\outil.exe -x"},
        {"C:\\Tavelmo\\bin\\ABSENT.EXE", 2, nullptr},
        {"C:\\Absent\\SETUP.EXE", 2, nullptr},
        {"Q:\\SETUP.EXE", 2, nullptr},
        {"\\\\POSTE9\\C\\SETUP.EXE", 2, nullptr},
        {"C:\\Tavelmo\\bin", 2, nullptr},  // a folder is no program
        {"", 2, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::WinExec(c.commandLine, win::SW_SHOW), c.expected) << c.commandLine;
        // The journal keeps the path in the case it was given and drops the quotes: "C:\Program
        // Files\Outil\outil.exe" -x is recorded without them, arguments kept.
        if (c.journal) {
            EXPECT_TRUE(journalHas(c.journal)) << c.commandLine;
        }
    }
}

TEST(Programs, ShellExecuteOpenRecordsTheDocument) {
    test::TempWorld tw;
    EXPECT_GT(win::ShellExecuteOpen("http://www.tavelmo.fr"), 32u);
    EXPECT_TRUE(journalHas(" OPEN http://www.tavelmo.fr"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\lisez.txt", "x"));
    EXPECT_GT(win::ShellExecuteOpen("c:\\lisez.txt"), 32u);
    EXPECT_TRUE(journalHas(" OPEN c:\\lisez.txt"));
    EXPECT_EQ(win::ShellExecuteOpen("c:\\absent.txt"), 2u);
}

TEST(Programs, LogOffAsksTheWindowsFirst) {
    test::TempWorld tw;
    int asked = 0, done = 0;
    bool allow = false;
    // The query captures allow by reference, so changing the variable later changes the answer
    // without registering again.
    tw.session().setLogoffQuery([&] {
        ++asked;
        return allow;
    });
    tw.session().setLogoffDone([&] { ++done; });

    EXPECT_FALSE(win::ExitWindowsEx(win::EWX_LOGOFF, 0));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(done, 0);
    // Must come before the accepted log-off below, whose line would stay in the journal.
    EXPECT_FALSE(journalHas(" LOGOFF"));

    allow = true;
    EXPECT_TRUE(win::ExitWindowsEx(win::EWX_LOGOFF, 0));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(journalHas(" LOGOFF"));

    // Shutting the computer down is not something this program may do.
    EXPECT_FALSE(win::ExitWindowsEx(1, 0));
    // Still 2: the request was refused without putting the question to the windows.
    EXPECT_EQ(asked, 2);
}

TEST(Programs, LogOffWithoutWindowsGoesThrough) {
    test::TempWorld tw;
    // With no query registered, nobody can refuse.
    EXPECT_TRUE(win::ExitWindowsEx(win::EWX_LOGOFF, 0));
}

}  // namespace
}  // namespace tvm::platform
