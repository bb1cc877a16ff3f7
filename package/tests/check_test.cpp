/*
 * Exercises CheckPackage and LocalPackageCopy against a temporary world with its own drives,
 * registry, journal and message service. Two paths are covered: without an NT product name the
 * package is examined where it lies, and with one the user is warned first, then a copy on C: is
 * examined and deleted. The verdict carries the acceptance and the product name separately, so a
 * test can expect a warning together with either result. Tests put the package on A: first, then
 * look at the verdict, the boxes shown and what remains on the drives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "package/package_check.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "tests/support/temp_world.h"

using namespace tvm;
using namespace tvm::package;

namespace {

// A world whose first computer runs Windows XP. Tests that depend on the exact product name, or on
// an empty one, set ProductName in its registry themselves.
platform::WorldSpec ntWorld() {
    platform::WorldSpec plan;
    plan.computers[0].windows = platform::WindowsFlavour::WinXP;
    return plan;
}

TEST(CheckPackage, TrailerCases) {
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    // The last four bytes decide: any byte, then "654". So "0654" passes while "654" alone is one
    // byte short, and "data654\r\n" fails because it ends in "54\r\n".
    const Case cases[] = {
        {"X654", "data...X654", true},
        {"exactly four bytes", "0654", true},
        {"654 and a line break", "data654\r\n", false},
        {"three bytes 654", "654", false},
        {"other trailer", "data.655", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorld w;
        ASSERT_TRUE(win::WriteFileBytes("A:\\data.dat", c.bytes));
        std::string path = "A:\\data.dat";
        const PackageVerdict verdict = CheckPackage(path);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.incompatibleWith, "");
        // The path goes in as a named string so that this can show that the caller's path is left
        // unchanged.
        EXPECT_EQ(path, "A:\\data.dat");
        EXPECT_TRUE(w.messages().shown().empty());
    }
}

TEST(CheckPackage, MissingPackageFails) {
    test::TempWorld w;
    std::string path = "A:\\data.dat";
    EXPECT_FALSE(CheckPackage(path));
    // Without an NT product name the path comes back as given, even though no such package exists.
    EXPECT_EQ(LocalPackageCopy(path), "A:\\data.dat");
}

TEST(CheckPackage, ReadOnlyPackageIsExaminedAndLosesItsAttributes) {
    test::TempWorld w;
    ASSERT_TRUE(win::WriteFileBytes("A:\\data.dat", "x654"));
    ASSERT_TRUE(win::SetFileAttributes("A:\\data.dat", win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_HIDDEN));
    std::string path = "A:\\data.dat";
    EXPECT_TRUE(CheckPackage(path));
    const uint32_t attributes = win::GetFileAttributes("A:\\data.dat");
    EXPECT_EQ(attributes & (win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_ARCHIVE |
                            win::FILE_ATTRIBUTE_SYSTEM),
              0u);
    // The package itself was examined, which is why it is the one that lost its attributes.
    EXPECT_FALSE(win::FileExists("c:\\TVMdata.dat"));
}

TEST(CheckPackage, NtFamilyNamesTheProductAndExaminesALocalCopy) {
    test::TempWorld w(ntWorld());
    platform::RegistryFile reg(w.world().registryFile(w.session().computerName()));
    // A known name makes the exact box text predictable; the verdict and the box both give it in
    // upper case.
    ASSERT_TRUE(reg.update([](platform::RegistryHive& h) {
        h.setValue("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName",
                   platform::RegValue::string("Microsoft Windows XP"));
    }));
    ASSERT_TRUE(win::WriteFileBytes("A:\\data.dat", "data X654"));
    ASSERT_TRUE(win::SetFileAttributes("A:\\data.dat", win::FILE_ATTRIBUTE_READONLY));

    std::string path = "A:\\data.dat";
    const PackageVerdict verdict = CheckPackage(path);
    EXPECT_TRUE(verdict.accepted);
    EXPECT_EQ(verdict.incompatibleWith, "MICROSOFT WINDOWS XP");
    EXPECT_EQ(path, "A:\\data.dat");
    ASSERT_EQ(w.messages().shown().size(), 1u);
    EXPECT_EQ(w.messages().shown()[0].text, "Tavelmo n'est pas compatible avec :MICROSOFT WINDOWS XP");
    EXPECT_EQ(w.messages().shown()[0].kind, platform::MsgKind::Warning);
    EXPECT_EQ(w.messages().shown()[0].buttons, platform::MsgButtons::Ok);
    EXPECT_FALSE(win::FileExists("c:\\TVMdata.dat"));
    // The copy was examined, not the package: it keeps its attribute.
    EXPECT_EQ(win::GetFileAttributes("A:\\data.dat") & win::FILE_ATTRIBUTE_READONLY, win::FILE_ATTRIBUTE_READONLY);

    // The check has deleted its own copy, as seen above, so this call makes a new one. The name is
    // "c:\TVM" followed by the package's file name without its folder.
    EXPECT_EQ(LocalPackageCopy("A:\\data.dat"), "c:\\TVMdata.dat");
    EXPECT_EQ(win::ReadFileBytes("c:\\TVMdata.dat"), "data X654");
    EXPECT_EQ(LocalPackageCopy("data1.dat"), "c:\\TVMdata1.dat");
}

// The scripted service, also noting how many journal lines there were when
// each box opened.
class JournalAtEachBox : public platform::ScriptedMessages {
public:
    platform::MsgResult show(platform::MsgKind kind, const std::string& text, platform::MsgButtons buttons) override {
        // Counted before the base class handles the box, so the number covers only what was
        // journalled before it opened.
        linesAtBox.push_back(platform::journalLines(platform::session().computerName()).size());
        return ScriptedMessages::show(kind, text, buttons);
    }
    std::vector<size_t> linesAtBox;
};

// The warning comes first, and the main window is closed after it: the
// package is copied and examined only once the box was answered.
TEST(CheckPackage, NtFamilyWarnsBeforeThePackageIsExamined) {
    test::TempWorld w(ntWorld());
    ASSERT_TRUE(win::WriteFileBytes("A:\\data.dat", "data X654"));
    // Cleared once the package is in place, so that the counts and actions below come from
    // CheckPackage alone.
    platform::clearJournal(w.session().computerName());
    auto boxes = std::make_shared<JournalAtEachBox>();
    const auto previous = platform::currentMessageService();
    platform::installMessageService(boxes);
    std::vector<std::string> events;
    std::string path = "A:\\data.dat";
    const PackageVerdict verdict =
        CheckPackage(path, [&] { events.push_back("close after " + std::to_string(boxes->shown().size()) + " box"); });
    // Restored before the assertions, since a failing ASSERT leaves the test at once.
    platform::installMessageService(previous);
    EXPECT_TRUE(verdict.accepted);
    EXPECT_EQ(events, std::vector<std::string>{"close after 1 box"});
    ASSERT_EQ(boxes->linesAtBox, std::vector<size_t>{0});
    const auto lines = platform::journalLines(w.session().computerName());
    std::vector<std::string> actions;
    // The action is the word starting at character 20: for "COPY" the next space is at 24, and 24
    // - 20 gives its 4 letters.
    for (const auto& l : lines) actions.push_back(l.substr(20, l.find(' ', 20) - 20));
    EXPECT_EQ(actions, (std::vector<std::string>{"COPY", "ATTRIB", "DELETE"}));
}

TEST(CheckPackage, NtFamilyWithoutTrailerFailsAndLeavesNoCopy) {
    test::TempWorld w(ntWorld());
    ASSERT_TRUE(win::WriteFileBytes("A:\\data.dat", "no trailer"));
    std::string path = "A:\\data.dat";
    const PackageVerdict verdict = CheckPackage(path);
    EXPECT_FALSE(verdict.accepted);
    // A refused package still reports the product name, and its copy is removed as well.
    EXPECT_FALSE(verdict.incompatibleWith.empty());
    EXPECT_FALSE(win::FileExists("c:\\TVMdata.dat"));
}

// The world is still Windows XP, so this shows that the registry's ProductName decides, not the
// flavour; LocalPackageCopy follows the same rule.
TEST(CheckPackage, EmptyNtProductNameIsNotNtFamily) {
    test::TempWorld w(ntWorld());
    platform::RegistryFile reg(w.world().registryFile(w.session().computerName()));
    ASSERT_TRUE(reg.update([](platform::RegistryHive& h) {
        h.setValue("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName", platform::RegValue::string(""));
    }));
    ASSERT_TRUE(win::WriteFileBytes("A:\\data.dat", "x654"));
    std::string path = "A:\\data.dat";
    const PackageVerdict verdict = CheckPackage(path);
    EXPECT_TRUE(verdict.accepted);
    EXPECT_EQ(verdict.incompatibleWith, "");
    EXPECT_EQ(LocalPackageCopy(path), "A:\\data.dat");
}

}  // namespace
