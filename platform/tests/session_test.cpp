// The session's current folder, as Windows reports it.
#include <gtest/gtest.h>

#include <string>

#include "platform/session.h"
#include "worldtools/worldgen.h"
#include "tests/support/temp_world.h"

namespace tvm::platform {
namespace {

// Windows gives the drive letter of its current folder in capitals however
// it was spelled; the rest of the path stays as given.
TEST(SessionCurrentFolder, TheDriveLetterIsACapital) {
    struct Case {
        const char* given;
        const char* reported;
    };
    const Case cases[] = {
        {"a:\\", "A:\\"},
        {"d:\\Setup\\disque1", "D:\\Setup\\disque1"},
        {"C:\\Install", "C:\\Install"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        WorldSpec plan = defaultWorldSpec();
        plan.mediumFolder = c.given;
        plan.computers[0].drives = {'A', 'C', 'D'};
        test::TempWorld w(plan);
        EXPECT_EQ(w.session().currentDirectory(), c.reported);  // from world.ini
        w.session().setCurrentDirectory("Z:\\");
        w.session().setCurrentDirectory(c.given);
        EXPECT_EQ(w.session().currentDirectory(), c.reported);
        // A start folder outside the drives falls back to the medium.
        w.session().setStartFolderFromHost("/");
        EXPECT_EQ(w.session().currentDirectory(), c.reported);
    }
    // A share path has no drive letter.
    test::TempWorld w;
    w.session().setCurrentDirectory("\\\\serveur\\cd\\");
    EXPECT_EQ(w.session().currentDirectory(), "\\\\serveur\\cd\\");
}

}  // namespace
}  // namespace tvm::platform
