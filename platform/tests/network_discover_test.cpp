// The "discover" key of network.ini: how the platform finds the network.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/errors.h"
#include "platform/world/world.h"
#include "tests/support/temp_world.h"

namespace tvm::platform {
namespace {

void setDiscover(const fs::path& root, const std::string& line) {
    std::ifstream in(root / "network.ini");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const size_t at = text.find("workgroups = ");
    text.insert(text.find('\n', at) + 1, line + "\n");
    std::ofstream(root / "network.ini", std::ios::trunc) << text;
}

TEST(NetworkDiscover, ReadWrittenAndRefused) {
    const struct {
        const char* line;
        bool browse;
        const char* error;  // nullptr: read
    } cases[] = {
        {"discover = browse", true, nullptr},
        {"discover = BROWSE", true, nullptr},
        {"discover = file", false, nullptr},
        {"discover = wins", false, "'discover' must be file or browse, not 'wins'"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        createWorld(folder.folder() / "w", defaultWorldSpec());
        const fs::path root = folder.folder() / "w";
        EXPECT_FALSE(World::load(root).desc().network.browse);
        setDiscover(root, c.line);
        if (c.error) {
            try {
                World::load(root);
                ADD_FAILURE() << c.line << " was read";
            } catch (const WorldError& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            continue;
        }
        World w = World::load(root);
        EXPECT_EQ(w.desc().network.browse, c.browse) << c.line;
        // Browsed, a computer is reached by its name; that is not written back.
        const ComputerDesc* poste2 = w.findComputer("POSTE2");
        ASSERT_NE(poste2, nullptr);
        EXPECT_EQ(poste2->smbHost, c.browse ? "POSTE2" : "") << c.line;
        EXPECT_EQ(poste2->smbPort, c.browse ? 445 : 0) << c.line;
        w.save();
        std::ifstream in(root / "network.ini");
        const std::string saved((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(saved.find("smb ="), std::string::npos) << saved;
        EXPECT_EQ(World::load(root).desc().network.browse, c.browse) << c.line;
    }
}

}  // namespace
}  // namespace tvm::platform
