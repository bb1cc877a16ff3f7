// Making a world where the installer's first start finds none: built beside,
// moved into place under the world's lock, so that no start ever loads half
// a world or builds over another's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/errors.h"
#include "platform/work_lock.h"
#include "tests/support/temp_world.h"
#include "worldtools/world_remake.h"
#include "worldtools/worldgen.h"

namespace tvm::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Makes the default world with its plan, counting the builds.
struct Builder {
    int builds = 0;
    bool fail = false;
    void operator()(const fs::path& folder) {
        ++builds;
        createWorld(folder, WorldSpec{});
        writeWorldPlan(folder, {});
        if (fail) throw WorldError("the build failed half-way");
    }
};

World open(const fs::path& root, Builder& b, bool& created) {
    return openOrMakeWorld(
        root, [&](const fs::path& f) { b(f); }, created);
}

TEST(FirstStart, MakesTheWorldOnceThenOpensIt) {
    TempFolder tmp;
    const fs::path root = tmp.folder() / "world";
    Builder b;
    bool created = false;
    World w = open(root, b, created);
    EXPECT_TRUE(created);
    EXPECT_EQ(w.desc().runningComputer, "POSTE1");
    EXPECT_TRUE(fs::exists(root / kWorldPlanFile));  // "tvmworld reset" can make it again
    EXPECT_FALSE(fs::exists(root / ".tvmworld-new"));
    EXPECT_FALSE(fs::exists(root / ".tvmworld-old"));
    EXPECT_FALSE(fs::exists(root / ".tvmworld-incomplete"));

    writeFile(root / "computers" / "POSTE1" / "drives" / "C" / "kept.txt", "mine");
    open(root, b, created);
    EXPECT_FALSE(created);
    EXPECT_EQ(b.builds, 1);
    EXPECT_TRUE(fs::exists(root / "computers" / "POSTE1" / "drives" / "C" / "kept.txt"));
}

TEST(FirstStart, WhatAnInterruptedRunLeftIsTakenAgain) {
    // A start killed while building left its build folder; one killed while
    // moving left the mark beside a world.ini that may be the old one's.
    const struct {
        const char* name;
        bool mark;
    } cases[] = {{"killed while building", false}, {"killed while moving", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const fs::path root = tmp.folder() / "world";
        writeFile(root / ".tvmworld-new" / "world.ini", "[half]\n");
        if (c.mark) {
            writeFile(root / ".tvmworld-incomplete", "interrupted\n");
            writeFile(root / "world.ini", "[half]\n");
        }
        Builder b;
        bool created = false;
        World w = open(root, b, created);
        EXPECT_TRUE(created);
        EXPECT_EQ(b.builds, 1);
        EXPECT_EQ(w.desc().runningComputer, "POSTE1");
        EXPECT_FALSE(fs::exists(root / ".tvmworld-new"));
        EXPECT_FALSE(fs::exists(root / ".tvmworld-incomplete"));
    }
}

TEST(FirstStart, ABuildThatFailsLeavesNoWorldAndTheNextStartMakesIt) {
    TempFolder tmp;
    const fs::path root = tmp.folder() / "world";
    Builder b;
    b.fail = true;
    bool created = false;
    EXPECT_THROW(open(root, b, created), WorldError);
    EXPECT_FALSE(fs::exists(root / "world.ini"));
    EXPECT_FALSE(fs::exists(root / ".tvmworld-new"));
    b.fail = false;
    open(root, b, created);
    EXPECT_TRUE(created);
    EXPECT_TRUE(fs::exists(root / "world.ini"));
}

TEST(FirstStart, AnotherRunMakingTheWorldIsNotBuiltOver) {
    TempFolder tmp;
    const fs::path root = tmp.folder() / "world";
    fs::create_directories(root);
    const RemakeLock other(root);  // another start, or tvmworld init, at work
    Builder b;
    bool created = false;
    EXPECT_THROW(open(root, b, created), WorldError);
    EXPECT_EQ(b.builds, 0);
    EXPECT_FALSE(fs::exists(root / "world.ini"));
}

}  // namespace
}  // namespace tvm::platform
