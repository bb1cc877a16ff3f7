// The registry object of the running computer, and its journal lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/errors.h"
#include "platform/journal.h"
#include "platform/registry.h"
#include "tests/support/temp_world.h"

using namespace tvm::platform;

namespace {

// Compares the end of each line, so whatever the journal puts before the action does not matter.
// The size test comes first because the unsigned subtraction would wrap on a line shorter than the
// tail.
bool hasLineEndingWith(const std::vector<std::string>& lines, const std::string& tail) {
    for (const auto& l : lines)
        if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
}

TEST(RegistrySession, WorksOnTheRunningComputersHiveAndJournalsChanges) {
    tvm::test::TempWorld w;
    const std::string computer = w.session().computerName();
    {
        // The block ends r before the hive file is loaded below, so the later checks read the
        // stored hive and not an open object.
        Registry r;
        // The world's own values are there.
        ASSERT_TRUE(r.OpenKeyReadOnly("\\SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion"));
        EXPECT_FALSE(r.ReadString("ProductName").empty());
        r.CloseKey();
        ASSERT_TRUE(r.OpenKey("SOFTWARE\\Tavelmo", true));
        // The literal is split because a hex escape takes in every hex digit after it: unsplit,
        // the c of "cole" would join \xC9.
        r.WriteString("Company",
                      "\xC9"
                      "cole");
        r.CloseKey();
        EXPECT_TRUE(r.DeleteKey("SOFTWARE\\Tavelmo"));
    }
    RegistryHive h = RegistryFile(w.world().registryFile(computer)).load();
    EXPECT_FALSE(h.keyExists("SOFTWARE\\Tavelmo"));
    EXPECT_TRUE(h.keyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));

    const auto lines = journalLines(computer);
    // The key is gone by now, but the journal still holds its creation and its value beside the
    // deletion.
    EXPECT_TRUE(hasLineEndingWith(lines, " REGKEY SOFTWARE\\Tavelmo"));
    EXPECT_TRUE(hasLineEndingWith(lines,
                                  " REGSET SOFTWARE\\Tavelmo\\Company=\xC9"
                                  "cole"));
    EXPECT_TRUE(hasLineEndingWith(lines, " REGDEL SOFTWARE\\Tavelmo"));
}

TEST(RegistrySession, AHiveGivenByPathIsNotJournalled) {
    tvm::test::TempWorld w;
    const std::string computer = w.session().computerName();
    // Counted once the world exists, so lines written while making it do not matter.
    const auto before = journalLines(computer).size();
    // The same hive file as the running computer's; giving its path is what keeps the changes out
    // of the journal.
    Registry r(w.world().registryFile(computer));
    ASSERT_TRUE(r.OpenKey("SOFTWARE\\Tool", true));
    r.WriteString("x", "1");
    EXPECT_EQ(journalLines(computer).size(), before);
}

}  // namespace
