// The "net view" stand-in: the listing itself, and the separate process that
// WinExec starts for "command.com /C net view >>PATH".
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/journal.h"
#include "platform/command/net_view.h"
#include "platform/programs.h"
#include "platform/session.h"
#include "worldtools/worldgen.h"
#include "tests/support/temp_world.h"

namespace tvm::platform {
namespace {

// Adds one computer that is switched off and one in another workgroup; both must be missing from
// the listing. Index 1 is POSTE2, whose remark tests the second column and its CP1252 byte.
WorldSpec smallNetwork() {
    WorldSpec plan = defaultWorldSpec();
    plan.computers[1].remark = "Poste du ma\xEEtre";
    ComputerSpec off;
    off.name = "ETEINT";
    off.switchedOn = false;
    ComputerSpec other;
    other.name = "SECRETARIAT";
    other.workgroup = "ADMIN";
    plan.computers.push_back(off);
    plan.computers.push_back(other);
    return plan;
}

// Remarks start at column 26: "Nom de serveur" is 14 characters plus 12 spaces, "\\POSTE2" is 8
// plus 18. A computer without a remark gets no trailing spaces.
const std::string kSmallListing =
    "Serveurs disponibles dans le groupe de travail ECOLE.\r\n"
    "\r\n"
    "Nom de serveur            Remarque\r\n"
    "\r\n"
    "-------------------------------------------------------------------------------\r\n"
    "\\\\POSTE1\r\n"
    "\\\\POSTE2                  Poste du ma\xEEtre\r\n"
    "\\\\POSTE3\r\n"
    "La commande s'est termin\xE9"
    "e correctement.\r\n";

TEST(NetView, ListsTheSwitchedOnComputersOfTheWorkgroup) {
    test::TempWorld tw(smallNetwork());
    EXPECT_EQ(netViewListing(), kSmallListing);
}

TEST(NetView, UnavailableNetworkReportsAnErrorOnTheFirstLine) {
    WorldSpec plan = smallNetwork();
    plan.networkAvailable = false;
    test::TempWorld tw(plan);
    std::string listing = netViewListing();
    EXPECT_EQ(listing,
              "Erreur 6118: La liste des serveurs de ce groupe de travail n'est pas disponible actuellement.\r\n");
}

// Polls for the file the separate process writes; no time limit is asserted,
// the bound only keeps a broken build from hanging forever.
std::optional<std::string> waitForContent(const std::string& path, const std::string& expected) {
    // Waits for the full content, not for the file to exist, since it may hold old text or be half
    // written. 6000 rounds of 10 ms make about a minute; after that the last state read is
    // returned, so a failed comparison shows what was there.
    for (int i = 0; i < 6000; ++i) {
        auto bytes = win::ReadFileBytes(path);
        if (bytes && *bytes == expected) return bytes;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return win::ReadFileBytes(path);
}

TEST(NetView, CommandInterpreterAppendsTheListingFromAnotherProcess) {
    test::TempWorld tw(smallNetwork());
    ASSERT_TRUE(win::WriteFileBytes("C:\\liste.dat", "avant\r\n"));
    // WinExec reports success by a value above 31 and doesn't wait for the program, hence the
    // polling below. The old first line must survive, as ">>" appends.
    EXPECT_EQ(win::WinExec("command.com /C net view >>c:\\liste.dat", win::SW_HIDE), 33u);
    auto content = waitForContent("C:\\liste.dat", "avant\r\n" + kSmallListing);
    EXPECT_EQ(content.value_or("<absent>"), "avant\r\n" + kSmallListing);
    bool recorded = false;
    for (const auto& line : journalLines("POSTE1"))
        if (line.ends_with(" EXEC command.com /C net view >>c:\\liste.dat")) recorded = true;
    EXPECT_TRUE(recorded);
}

// Child processes of this process, running or ended but not reaped.
int childProcesses() {
    int children = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries that aren't processes have no readable stat file, and a process may end during
        // the walk; both are skipped.
        if (!std::getline(stat, line)) continue;
        // The command name stands in parentheses and may itself hold spaces or ")", so the last
        // one is used: "42 (a) b) S 7" leaves "S 7", state S and parent 7.
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid()) ++children;
    }
    return children;
}

TEST(NetView, TheInterpreterProcessIsReaped) {
    test::TempWorld tw(smallNetwork());
    ASSERT_EQ(win::WinExec("command.com /C net view >>c:\\liste.dat", win::SW_HIDE), 33u);
    ASSERT_EQ(waitForContent("C:\\liste.dat", kSmallListing).value_or(""), kSmallListing);
    // Once it has ended nothing is left of it: no zombie waits for a wait().
    int children = childProcesses();
    // The output can be complete before the process has ended, so the count is polled too. It
    // covers any child of the test process, so one left by another test would also hold it above
    // zero.
    for (int i = 0; i < 6000 && children > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        children = childProcesses();
    }
    EXPECT_EQ(children, 0);
}

// Leading spaces, mixed case, a space after ">>" and a quoted path with a blank must be accepted
// together. With the network down the command still starts, and its error text goes to the file.
TEST(NetView, CommandLineIsRecognisedInAnyCaseAndCreatesTheTarget) {
    WorldSpec plan = smallNetwork();
    plan.networkAvailable = false;
    test::TempWorld tw(plan);
    ASSERT_TRUE(win::ForceDirectories("C:\\Temp Dir"));
    EXPECT_EQ(win::WinExec("  COMMAND.COM /c NET VIEW >> \"C:\\Temp Dir\\Liste R\xE9seau.txt\"", win::SW_HIDE), 33u);
    const std::string expected =
        "Erreur 6118: La liste des serveurs de ce groupe de travail n'est pas disponible actuellement.\r\n";
    EXPECT_EQ(waitForContent("C:\\Temp Dir\\Liste R\xE9seau.txt", expected).value_or("<absent>"), expected);
}

// An interpreter that is not there, or is there but cannot start, is file
// not found; the journal names only a command that ran.
TEST(NetView, InterpreterThatCannotStartIsFileNotFoundAndNotJournalled) {
    struct Case {
        const char* name;
        const char* content;  // of the helper folder's tvmcommand; nullptr: none
    };
    const Case cases[] = {
        {"none", nullptr},
        {"missing script interpreter", "#!/nonexistent/tvm-interpreter\n"},
        {"not a program",
         "\x7F"
         "ELF garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorld tw;
        const fs::path helpers = tw.root() / "helpers";
        fs::create_directories(helpers);
        if (c.content) {
            std::ofstream(helpers / "tvmcommand", std::ios::binary) << c.content;
            fs::permissions(helpers / "tvmcommand", fs::perms::owner_all);
        }
        tw.session().setHelperFolder(helpers);
        clearJournal("POSTE1");
        EXPECT_EQ(win::WinExec("command.com /C net view >>c:\\liste.dat", win::SW_HIDE), 2u);
        EXPECT_EQ(journalLines("POSTE1"), std::vector<std::string>{});
        EXPECT_FALSE(win::FileExists("C:\\liste.dat"));
    }
}

}  // namespace
}  // namespace tvm::platform
