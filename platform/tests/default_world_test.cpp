// Where the world lives when nothing names it: TVM_WORLD, else the user's
// data folder (XDG_DATA_HOME when absolute), else ~/.local/share.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/world/world.h"

namespace tvm::platform {
namespace {

// Sets (or, given nullopt, unsets) a variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DefaultWorldLocation, FromTheEnvironmentInItsOrder) {
    struct Case {
        std::optional<std::string> tvmWorld, xdgDataHome, home;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "/home/eve", "/home/eve/.local/share/installtvm/world"},
        {std::nullopt, "/data/eve", "/home/eve", "/data/eve/installtvm/world"},
        {std::nullopt, "/data/eve/", "/home/eve", "/data/eve/installtvm/world"},
        {"/w/mine", "/data/eve", "/home/eve", "/w/mine"},
        {"", "/data/eve", "/home/eve", "/data/eve/installtvm/world"},                    // empty: not set
        {std::nullopt, "", "/home/eve", "/home/eve/.local/share/installtvm/world"},      // empty: not set
        {std::nullopt, "data", "/home/eve", "/home/eve/.local/share/installtvm/world"},  // relative: ignored
    };
    for (const Case& c : cases) {
        const ScopedEnv world("TVM_WORLD", c.tvmWorld), data("XDG_DATA_HOME", c.xdgDataHome), home("HOME", c.home);
        EXPECT_EQ(defaultWorldLocation().lexically_normal(), fs::path(c.expected))
            << "TVM_WORLD=" << c.tvmWorld.value_or("(unset)") << " XDG_DATA_HOME=" << c.xdgDataHome.value_or("(unset)");
    }
}

}  // namespace
}  // namespace tvm::platform
