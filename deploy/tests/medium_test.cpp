// The installation medium: its folder as a prefix, and the start of its
// set-up program with the question when it is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy/medium.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/messages.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;
using namespace tvm::deploy;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;

bool started(const std::string& program) {
    for (const std::string& l : platform::journalLines("POSTE1"))
        if (l.find("EXEC " + program) != std::string::npos) return true;
    return false;
}

TEST(Medium, FolderEndsWithOneBackslash) {
    const struct {
        const char* start;
        const char* folder;
    } cases[] = {
        {"A:\\", "A:\\"},  // a drive root already ends with its backslash
        {"C:\\SETUP", "C:\\SETUP\\"},
        {"D:\\CD\\TVM\\", "D:\\CD\\TVM\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        platform::WorldSpec plan;
        plan.mediumFolder = c.start;
        test::TempWorld w(plan);
        EXPECT_EQ(MediumFolder(), c.folder);
    }
}

TEST(Medium, SetupStartedOrAskedAbout) {
    const struct {
        const char* name;
        bool present;
        std::vector<MsgResult> answers;
        SetupStart result;
    } cases[] = {
        {"present: started, no question", true, {}, SetupStart::Started},
        {"missing, Yes: tried again", false, {MsgResult::Yes}, SetupStart::Retry},
        {"missing, No: given up", false, {MsgResult::No}, SetupStart::GiveUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorld w;
        ASSERT_TRUE(win::ForceDirectories("C:\\SETUP"));
        if (c.present) {
            ASSERT_TRUE(win::WriteFileBytes("C:\\SETUP\\SETUP.EXE", "MZ"));
        }
        for (MsgResult a : c.answers) w.messages().queue(a);
        EXPECT_EQ(LancementSetup("C:\\SETUP\\"), c.result);
        EXPECT_EQ(started("C:\\SETUP\\SETUP.EXE"), c.present);
        const auto& shown = w.messages().shown();
        ASSERT_EQ(shown.size(), c.answers.size());
        for (const auto& m : shown) {
            // The box begins with the folder, the program's full path with it.
            EXPECT_EQ(m.text,
                      "C:\\SETUP\\setup.exe non trouv\xE9 ! R\xE9"
                      "essayez ?");
            EXPECT_EQ(m.kind, MsgKind::Error);
            EXPECT_EQ(m.buttons, MsgButtons::YesNo);
        }
    }
}

}  // namespace
