// A string value of Windows itself, upper-cased: what each kind of value,
// and each failure, reads as.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/registry_upper.h"
#include "tests/support/temp_world.h"

using namespace tvm::platform;

namespace {

// Puts a value in a fresh hive and reads it through ReadUpperString and UpperStringOrEmpty, naming
// the key with and without a leading backslash. The first function keeps three outcomes apart: a
// text, nullopt for a missing value or key, and a RegistryError for a value that is not a string.
// The second turns the last two into an empty string.
TEST(RegistryUpper, EachValueAndEachFailure) {
    const char* key = "SOFTWARE\\Tavelmo\\Essai";
    struct Case {
        const char* name;
        std::function<void(RegistryHive&)> change;
        std::optional<std::string> read;  // nullopt: missing
        bool throws;
        std::string orEmpty;
    };
    const Case cases[] = {
        {"ASCII letters only are upper-cased",
         [&](RegistryHive& h) { h.setValue(key, "v", RegValue::string("Microsoft Windows Me \xE9t\xE9")); },
         "MICROSOFT WINDOWS ME \xE9T\xE9", false, "MICROSOFT WINDOWS ME \xE9T\xE9"},
        {"an expandable string as stored",
         [&](RegistryHive& h) { h.setValue(key, "v", RegValue::expandString("%windir%\\x")); }, "%WINDIR%\\X", false,
         "%WINDIR%\\X"},
        {"an empty string is there", [&](RegistryHive& h) { h.setValue(key, "v", RegValue::string("")); }, "", false,
         ""},
        {"no such value", [&](RegistryHive& h) { h.setValue(key, "autre", RegValue::string("x")); }, std::nullopt,
         false, ""},
        {"no such key", [](RegistryHive&) {}, std::nullopt, false, ""},
        {"not a string", [&](RegistryHive& h) { h.setValue(key, "v", RegValue::dword(1)); }, std::nullopt, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so a value set by an earlier one cannot hide a missing value.
        tvm::test::TempWorld w;
        ASSERT_TRUE(RegistryFile(w.world().registryFile(w.session().computerName())).update(c.change));
        // Any form of the key's name reads the same value.
        for (const std::string& name : {std::string("\\") + key, std::string(key)}) {
            if (c.throws) {
                EXPECT_THROW(ReadUpperString(name, "v"), tvm::RegistryError);
            } else {
                EXPECT_EQ(ReadUpperString(name, "v"), c.read);
            }
            // Checked in the throwing case too: the DWORD must come out here as an empty string,
            // with no exception.
            EXPECT_EQ(UpperStringOrEmpty(name, "v"), c.orEmpty);
        }
    }
}

}  // namespace
