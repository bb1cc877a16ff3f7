// The program's TEXT resources: the configure-time table and its test override.
#include <gtest/gtest.h>

#include "platform/resources.h"
#include "platform/text.h"

using namespace tvm::platform;

namespace tvm::platform::detail {
const std::map<std::string, std::string>& textResourceSamples();  // generated for these tests
}

namespace {

using Table = std::map<std::string, std::string>;

TEST(Resources, DefaultBuildCarriesNoSiteValue) {
#ifdef TVM_SITE_BUILD
    GTEST_SKIP() << "configured with site values";
#endif
    for (const char* name : {"RNE", "ECOLE", "VILLE", "CODE"}) {
        EXPECT_EQ(detail::builtTextResources().count(name), 0u) << name;
        EXPECT_EQ(FindTextResource(name), std::nullopt) << name;
    }
}

TEST(Resources, OverrideReplacesTheTableAndNests) {
    {
        ScopedResources outer(Table{{"RNE", std::string("0123456A#x\0y", 12)}, {"ECOLE", ""}});
        EXPECT_EQ(FindTextResource("RNE"), std::string("0123456A#x\0y", 12));
        EXPECT_EQ(FindTextResource("rne"), std::string("0123456A#x\0y", 12));
        EXPECT_EQ(FindTextResource("ECOLE"), std::string());  // present but empty
        EXPECT_EQ(FindTextResource("VILLE"), std::nullopt);
        {
            ScopedResources inner(Table{{"VILLE", "Lyon"}});
            EXPECT_EQ(FindTextResource("VILLE"), "Lyon");
            EXPECT_EQ(FindTextResource("RNE"), std::nullopt);
        }
        EXPECT_EQ(FindTextResource("VILLE"), std::nullopt);
        EXPECT_EQ(FindTextResource("RNE"), std::string("0123456A#x\0y", 12));
    }
    EXPECT_EQ(FindTextResource("RNE"), detail::builtTextResources().count("RNE")
                                           ? std::optional(detail::builtTextResources().at("RNE"))
                                           : std::nullopt);
}

// Option values are UTF-8 and become CP1252 bytes at configure time; "\xNN"
// gives a raw byte. The samples went through the very code that embeds the
// build's options.
TEST(Resources, ConfigureTimeConversionMatchesRunTimeOne) {
    const auto& s = detail::textResourceSamples();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"PLAIN", "0123456789A"},
        {"UTF8", tvm::utf8ToCp1252("Saint-\xC3\x89tienne \xE2\x80\x94 \xE2\x82\xAC \xC5\x93 \xE2\x80\xB0 \xC3\xBC")},
        {"UTF8", "Saint-\xC9tienne \x97 \x80 \x9C \x89 \xFC"},
        {"UNMAPPED", "?? ?"},
        {"ESCAPES", std::string("ab\0cd#ef\xE9J\\xg1\\", 15)},
        {"SEMICOLON", "a;b"},
    };
    for (const auto& [name, bytes] : cases) {
        ASSERT_TRUE(s.count(name)) << name;
        EXPECT_EQ(s.at(name), bytes) << name;
    }
    EXPECT_EQ(s.count("EMPTY"), 0u);  // an empty option is no resource
}

}  // namespace
