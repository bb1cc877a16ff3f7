// The registry object of the running computer, and its journal lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/journal.h"
#include "platform/registry.h"
#include "tests/support/temp_world.h"

using namespace tvm::platform;

namespace {

// Runs Registry against a temporary world and checks three things: that changes made to the
// running computer's registry reach its hive file and its journal, that a hive opened by path
// leaves the journal alone, and that an object built with Registry::ReadOnce answers reads like a
// live one while refusing changes. Each test builds its TempWorld first, because the session, the
// hive file and the journal belong to it. Results are checked from outside the object as well: by
// loading the hive again, comparing the file's raw bytes or reading the journal lines.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a registry object answers for one read, an error raised as its text.
std::string answer(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const tvm::RegistryError& e) {
        return "error: " + e.text();
    }
}

// Compares only the end of a line, so the text in front of the action need not be known. The size
// test has to come first: for a line shorter than the tail, the unsigned subtraction would wrap
// around.
bool hasLineEndingWith(const std::vector<std::string>& lines, const std::string& tail) {
    for (const auto& l : lines)
        if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
}

TEST(RegistrySession, WorksOnTheRunningComputersHiveAndJournalsChanges) {
    tvm::test::TempWorld w;
    const std::string computer = w.session().computerName();
    {
        // The inner block ends this object's life before the hive is loaded again below.
        Registry r;
        // The world's own values are there.
        ASSERT_TRUE(r.OpenKeyReadOnly("\\SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion"));
        EXPECT_FALSE(r.ReadString("ProductName").empty());
        r.CloseKey();
        ASSERT_TRUE(r.OpenKey("SOFTWARE\\Tavelmo", true));
        // The literal is split after \xC9 because a hex escape swallows every hex digit that
        // follows, and the c of "cole" is one.
        r.WriteString("Company",
                      "\xC9"
                      "cole");
        r.CloseKey();
        EXPECT_TRUE(r.DeleteKey("SOFTWARE\\Tavelmo"));
    }
    // A fresh load from disk. The existing key was opened in capitals above and is looked up in
    // mixed case here, so letter case must not matter.
    RegistryHive h = RegistryFile(w.world().registryFile(computer)).load();
    EXPECT_FALSE(h.keyExists("SOFTWARE\\Tavelmo"));
    EXPECT_TRUE(h.keyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));

    const auto lines = journalLines(computer);
    // The key is gone by now, so the journal is what still shows that it was created and filled.
    // The leading space in each tail keeps the action word whole.
    EXPECT_TRUE(hasLineEndingWith(lines, " REGKEY SOFTWARE\\Tavelmo"));
    EXPECT_TRUE(hasLineEndingWith(lines,
                                  " REGSET SOFTWARE\\Tavelmo\\Company=\xC9"
                                  "cole"));
    EXPECT_TRUE(hasLineEndingWith(lines, " REGDEL SOFTWARE\\Tavelmo"));
}

TEST(RegistrySession, AHiveGivenByPathIsNotJournalled) {
    tvm::test::TempWorld w;
    const std::string computer = w.session().computerName();
    const auto before = journalLines(computer).size();
    // The path is that of the running computer's own hive, so only the way of opening it differs
    // from the test above.
    Registry r(w.world().registryFile(computer));
    ASSERT_TRUE(r.OpenKey("SOFTWARE\\Tool", true));
    r.WriteString("x", "1");
    // Compared with a count taken earlier, so the test holds whatever lines the world starts with.
    EXPECT_EQ(journalLines(computer).size(), before);
}

// A registry read once gives every answer a live one gives on the same file.
TEST(RegistrySession, ARegistryReadOnceAnswersAsALiveOne) {
    tvm::test::TempWorld w;
    const std::string key = "SOFTWARE\\Tavelmo";
    // The values go straight into the file before either registry object exists, so both find the
    // same content.
    ASSERT_TRUE(RegistryFile(w.world().registryFile(w.session().computerName())).update([&](RegistryHive& h) {
        h.setValue(key, "Company",
                   RegValue::string("\xC9"
                                    "cole"));
        // The length 5 is needed: without it the string would end at the NUL and hold only "ab".
        h.setValue(key, "Cut", RegValue::string(std::string("ab\0cd", 5)));
        h.setValue(key, "Dir", RegValue::expandString("%windir%"));
        h.setValue(key, "Count", RegValue::dword(3));
        h.setValue(key, "Blob", RegValue::binary("x"));
        h.setValue(key, "", RegValue::string("default"));
        h.createKey(key + "\\Sub");
    }));
    // One read, turned into text so that answers of different types can share one comparison.
    struct Step {
        const char* what;
        std::function<std::string(Registry&)> read;
    };
    const auto yes = [](bool b) { return std::string(b ? "yes" : "no"); };
    const auto type = [](std::optional<RegType> t) {
        return t ? std::to_string(static_cast<uint32_t>(*t)) : std::string("none");
    };
    // Each name is closed by a bar, so an empty name still shows: "" and "Cut" give "|Cut|". Order
    // counts too.
    const auto join = [](const std::vector<std::string>& names) {
        std::string out;
        for (const auto& n : names) out += n + "|";
        return out;
    };
    // In order: an open that fails leaves the key opened before it open.
    const Step steps[] = {
        {"read before any open", [](Registry& r) { return r.ReadString("Company"); }},
        {"exists before any open", [&](Registry& r) { return yes(r.ValueExists("Company")); }},
        {"key exists", [&](Registry& r) { return yes(r.KeyExists("\\software\\TAVELMO\\")); }},
        {"key absent", [&](Registry& r) { return yes(r.KeyExists("SOFTWARE\\Nope")); }},
        {"key unusable", [&](Registry& r) { return yes(r.KeyExists("SOFTWARE\\\\Tavelmo")); }},
        {"open", [&](Registry& r) { return yes(r.OpenKeyReadOnly("software\\tavelmo")); }},
        {"path", [](Registry& r) { return r.CurrentPath(); }},
        {"string", [](Registry& r) { return r.ReadString("COMPANY"); }},
        {"cut at NUL", [](Registry& r) { return r.ReadString("Cut"); }},
        {"expand string", [](Registry& r) { return r.ReadString("dir"); }},
        {"dword", [](Registry& r) { return r.ReadString("Count"); }},
        {"binary", [](Registry& r) { return r.ReadString("Blob"); }},
        {"default value", [](Registry& r) { return r.ReadString(""); }},
        {"missing", [](Registry& r) { return r.ReadString("Adress"); }},
        {"exists", [&](Registry& r) { return yes(r.ValueExists("company")); }},
        {"exists missing", [&](Registry& r) { return yes(r.ValueExists("Adress")); }},
        {"type dword", [&](Registry& r) { return type(r.GetDataType("count")); }},
        {"type missing", [&](Registry& r) { return type(r.GetDataType("Adress")); }},
        {"value names", [&](Registry& r) { return join(r.GetValueNames()); }},
        {"key names", [&](Registry& r) { return join(r.GetKeyNames()); }},
        {"open absent", [&](Registry& r) { return yes(r.OpenKeyReadOnly("SOFTWARE\\Nope")); }},
        {"still open", [](Registry& r) { return r.CurrentPath() + "=" + r.ReadString("Company"); }},
        {"open subkey", [&](Registry& r) { return yes(r.OpenKeyReadOnly(key + "\\SUB")); }},
        {"subkey has none", [&](Registry& r) { return yes(r.ValueExists("Company")) + join(r.GetValueNames()); }},
        {"open root", [&](Registry& r) { return yes(r.OpenKeyReadOnly("")) + join(r.GetKeyNames()); }},
        {"closed",
         [&](Registry& r) {
             // If one of these reads raises a RegistryError, answer() returns its text alone, and
             // both objects must still agree on it.
             r.CloseKey();
             return yes(r.ValueExists("Company")) + r.ReadString("Company") + type(r.GetDataType("Company")) +
                    join(r.GetValueNames()) + join(r.GetKeyNames());
         }},
    };
    // Both objects go through the steps side by side and carry their open key from one step to the
    // next. The live one's answer is the reference, so no expected text is written down.
    Registry live;
    Registry once(Registry::ReadOnce{});
    for (const Step& s : steps) {
        const std::string expected = answer([&] { return s.read(live); });
        EXPECT_EQ(answer([&] { return s.read(once); }), expected) << s.what;
    }
}

// It reads the file once: what changes afterwards is seen by the next one.
TEST(RegistrySession, ARegistryReadOnceKeepsTheHiveItRead) {
    tvm::test::TempWorld w;
    {
        Registry r;
        ASSERT_TRUE(r.OpenKey("SOFTWARE\\Tavelmo", true));
        r.WriteString("Company", "old");
        ASSERT_TRUE(r.OpenKey("SOFTWARE\\Gone", true));
    }
    Registry once(Registry::ReadOnce{});
    ASSERT_TRUE(once.OpenKeyReadOnly("SOFTWARE\\Tavelmo"));
    {
        // One value replaced, one added and one key deleted: each kind of change is checked
        // against the earlier object below.
        Registry r;
        ASSERT_TRUE(r.OpenKey("SOFTWARE\\Tavelmo", true));
        r.WriteString("Company", "new");
        r.WriteString("City", "Lyon");
        ASSERT_TRUE(r.DeleteKey("SOFTWARE\\Gone"));
    }
    EXPECT_EQ(once.ReadString("Company"), "old");
    EXPECT_FALSE(once.ValueExists("City"));
    EXPECT_TRUE(once.KeyExists("SOFTWARE\\Gone"));
    // This open moves the object to another key, so it has to come after the reads of Company and
    // City.
    EXPECT_TRUE(once.OpenKeyReadOnly("SOFTWARE\\Gone"));

    Registry again(Registry::ReadOnce{});
    ASSERT_TRUE(again.OpenKeyReadOnly("SOFTWARE\\Tavelmo"));
    EXPECT_EQ(again.ReadString("Company"), "new");
    EXPECT_EQ(again.ReadString("City"), "Lyon");
    EXPECT_FALSE(again.KeyExists("SOFTWARE\\Gone"));
}

TEST(RegistrySession, ARegistryReadOnceChangesNothing) {
    tvm::test::TempWorld w;
    const std::string computer = w.session().computerName();
    const std::filesystem::path file = w.world().registryFile(computer);
    // Comparing bytes also catches a rewrite that keeps the same values but lays the file out
    // differently.
    const std::string bytes = fileText(file);
    const auto lines = journalLines(computer).size();

    Registry once(Registry::ReadOnce{});
    // Opening for change is refused both for a key that exists and for one that would have to be
    // created.
    EXPECT_FALSE(once.OpenKey("SOFTWARE\\Microsoft", false));
    EXPECT_FALSE(once.OpenKey("SOFTWARE\\Tavelmo", true));
    EXPECT_FALSE(once.DeleteKey("SOFTWARE\\Microsoft"));
    ASSERT_TRUE(once.OpenKeyReadOnly("SOFTWARE\\Microsoft"));
    // If the write did not throw, answer() would give "written" and the comparison would fail.
    EXPECT_EQ(answer([&] {
                  once.WriteString("Company", "x");
                  return std::string("written");
              }),
              "error: Echec \xE0 la d\xE9"
              "finition des donn\xE9"
              "es pour 'Company'");
    EXPECT_EQ(fileText(file), bytes);
    EXPECT_EQ(journalLines(computer).size(), lines);

    // A file it cannot read is refused when the object is made, naming it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "REGEDIT5\r\n";
    // The temporary stream above is destroyed at the end of its statement, so the bad content is
    // on disk before the constructor reads it.
    try {
        Registry broken(Registry::ReadOnce{});
        ADD_FAILURE() << "a malformed registry.reg was read";
    } catch (const tvm::WorldError& e) {
        EXPECT_NE(e.text().find("registry.reg"), std::string::npos) << e.text();
    }
}

}  // namespace
