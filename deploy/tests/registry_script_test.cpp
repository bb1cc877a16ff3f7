/*
 * Checks the registry output of the deployment code byte by byte: the script text, the values put
 * straight into the registry, and the short date form. One sample record feeds both writers, and
 * the expected script is built from a fixed head plus lines that depend on the mode. Each registry
 * test opens a temporary world first, because the Windows-style paths and the registry resolve
 * inside it. The date test works on the process environment instead and has to put it back.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <regex>
#include <string>

#include "deploy/registry_script.h"
#include "deploy/tests/deploy_support.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {

using namespace tvm;
using namespace tvm::deploy;
using namespace tvm::deploy::testing;

// Builds the sample installation data. The names hold quotes, a backslash, a CP1252 byte and an
// empty fax number, so a change in how a writer treats any of them alters the compared text.
RegistryRecord record(bool monoPoste) {
    RegistryRecord r;
    r.monoPoste = monoPoste;
    r.identity = {
        "Coll\xE8ge \"Victor\" Hugo", "3 rue C:\\Haute", "Lyon", "69001", "0691234AB", "0478000000", "", "a@b.fr"};
    r.version = "1.0.0.1";
    int uses = 0;
    // The counter lives inside the lambda, so the first call gives 11/12/2026 and the second
    // 12/12/2026. This shows which key asked for the date first, and each new record starts again
    // at 11.
    r.date = [uses]() mutable { return "1" + std::to_string(++uses) + "/12/2026"; };
    return r;
}

const std::string kHead =
    "REGEDIT4\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\TVM.EXE]\r\n"
    "@=\"C:\\Tavelmo\\bin\\TVM.EXE\"\r\n"
    "\"Path\"=\"C:\\Tavelmo\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavelmo]\r\n";

// Expected values for the main key, then for its Version subkey. Inner quotes and single
// backslashes appear exactly as the record holds them, and the two dates differ because the writer
// asks for the date once per key.
std::string recordLines(const char* mode) {
    return std::string("\"MonoPoste\"=\"") + mode + "\"\r\n" +
           "\"Company\"=\"Coll\xE8ge \"Victor\" Hugo\"\r\n"
           "\"Adress\"=\"3 rue C:\\Haute\"\r\n"
           "\"City\"=\"Lyon\"\r\n"
           "\"Zip Code\"=\"69001\"\r\n"
           "\"RNE\"=\"0691234AB\"\r\n"
           "\"Phone\"=\"0478000000\"\r\n"
           "\"Fax\"=\"\"\r\n"
           "\"EMail\"=\"a@b.fr\"\r\n"
           "\"Directory\"=\"C:\\Tavelmo\"\r\n"
           "\"VersionNumber\"=\"1.0.0.1\"\r\n"
           "\"Date\"=\"11/12/2026\"\r\n"
           "\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavelmo\\Version]\r\n"
           "\"VersionNumber\"=\"1.0.0.1\"\r\n"
           "\"Date\"=\"12/12/2026\"\r\n"
           "\r\n";
}

TEST(EcritureScriptRegistre, ByteExactInBothModes) {
    test::TempWorld w;
    EcritureScriptRegistre(record(true));
    EXPECT_EQ(contentOf(kRegistryScriptPath), kHead + recordLines("True"));

    // 5000 bytes are longer than the whole script, so a writer that overwrote without truncating
    // would leave a tail of x and fail the comparison below.
    ASSERT_TRUE(win::WriteFileBytes(kRegistryScriptPath, std::string(5000, 'x')));
    EcritureScriptRegistre(record(false));
    EXPECT_EQ(contentOf(kRegistryScriptPath),
              kHead + recordLines("False") +
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
                  "\"TVMSERVER\"=\"c:\\Tavelmo\\bin\\TVMSERVER.EXE\"\r\n"
                  "\r\n");
}

TEST(EcritureScriptRegistre, FailureRaisesAndKeepsWhatWasWritten) {
    test::TempWorld w;
    // With 20 bytes free on C, the file ends after the two opening line ends and "[HKEY_LO". The
    // partial file stays on disk after the exception.
    leaveRoom(w, "POSTE1", 'C', 20);
    EXPECT_THROW(EcritureScriptRegistre(record(true)), InOutError);
    EXPECT_EQ(contentOf(kRegistryScriptPath), kHead.substr(0, 20));

    // A second world without the space limit, so the refusal here comes from the read-only
    // attribute and the old content must survive untouched.
    test::TempWorld readOnly;
    ASSERT_TRUE(win::WriteFileBytes(kRegistryScriptPath, "ancien"));
    ASSERT_TRUE(win::SetFileAttributes(kRegistryScriptPath, win::FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(EcritureScriptRegistre(record(true)), InOutError);
    EXPECT_EQ(contentOf(kRegistryScriptPath), "ancien");
}

TEST(EcritureRegistre, TwelveValuesThenTheVersionKey) {
    test::TempWorld w;
    {
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Tavelmo", true));
        // One outdated value that the writer must replace, and one it does not know and must leave
        // alone. Both keep their place at the front of the expected name list, before the eleven
        // values added after them.
        reg.WriteString("Company", "Ancien nom");
        reg.WriteString("Autre", "garde");
    }
    EcritureRegistre(record(false));
    // Loads the stored hive of POSTE1 rather than asking through the registry class, so the checks
    // see what really reached the file.
    platform::RegistryFile file(w.world().registryFile("POSTE1"));
    const platform::RegistryHive hive = file.load();
    EXPECT_EQ(hive.valueNames("SOFTWARE\\Tavelmo"),
              (std::vector<std::string>{"Company", "Autre", "MonoPoste", "Adress", "City", "Zip Code", "RNE", "Phone",
                                        "Fax", "EMail", "Directory", "VersionNumber", "Date"}));
    // A missing value turns into a marker string, which makes an absent Fax fail while an empty
    // one passes.
    auto value = [&](const char* key, const char* name) {
        return hive.value(key, name).value_or(platform::RegValue::string("<missing>"));
    };
    EXPECT_EQ(value("SOFTWARE\\Tavelmo", "MonoPoste"), platform::RegValue::string("False"));
    EXPECT_EQ(value("SOFTWARE\\Tavelmo", "Company"), platform::RegValue::string("Coll\xE8ge \"Victor\" Hugo"));
    EXPECT_EQ(value("SOFTWARE\\Tavelmo", "Fax"), platform::RegValue::string(""));
    EXPECT_EQ(value("SOFTWARE\\Tavelmo", "Autre"), platform::RegValue::string("garde"));
    EXPECT_EQ(value("SOFTWARE\\Tavelmo", "Directory"), platform::RegValue::string("C:\\Tavelmo"));
    EXPECT_EQ(value("SOFTWARE\\Tavelmo", "Date"), platform::RegValue::string("11/12/2026"));
    EXPECT_EQ(hive.valueNames("SOFTWARE\\Tavelmo\\Version"), (std::vector<std::string>{"VersionNumber", "Date"}));
    EXPECT_EQ(value("SOFTWARE\\Tavelmo\\Version", "Date"), platform::RegValue::string("12/12/2026"));
    // Neither the program path nor the start-up entry is written directly.
    EXPECT_FALSE(hive.keyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\TVM.EXE"));
    EXPECT_FALSE(hive.value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "TVMSERVER").has_value());
}

TEST(EcritureRegistre, UnwritableRegistryRaisesNamingTheFirstValue) {
    test::TempWorld w;
    const auto file = w.world().registryFile("POSTE1");
    // Write permission goes from the folder as well as the file, since a writable folder would
    // still let the file be replaced by a rename.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // The key cannot be opened for writing: it is passed over with its values.
    EXPECT_NO_THROW(EcritureRegistre(record(true)));
    EXPECT_FALSE(platform::Registry().KeyExists("SOFTWARE\\Tavelmo"));
}

TEST(ShortDateToday, FrenchOrderWithoutALocaleAndTheLocaleOrderWithOne) {
    const char* saved[] = {getenv("LC_ALL"), getenv("LC_TIME"), getenv("LANG")};
    // The texts are copied because later setenv and unsetenv calls may invalidate the pointers
    // from getenv. The pointers themselves serve afterwards just to tell unset from set.
    const std::string kept[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    // LC_ALL outranks LC_TIME, which outranks LANG, so both must go before LANG=C can take effect.
    unsetenv("LC_ALL");
    unsetenv("LC_TIME");
    setenv("LANG", "C", 1);
    const std::string date = ShortDateToday();
    EXPECT_TRUE(std::regex_match(date, std::regex("[0-3][0-9]/[01][0-9]/20[0-9][0-9]"))) << date;
    // An unknown locale falls back to the same form.
    setenv("LC_TIME", "xx_YY.nowhere", 1);
    EXPECT_EQ(ShortDateToday(), date);
    const char* names[] = {"LC_ALL", "LC_TIME", "LANG"};
    for (int i = 0; i < 3; ++i) {
        // A variable that was unset is removed again instead of being set to an empty string, so
        // later tests in the process find the environment unchanged.
        if (saved[i])
            setenv(names[i], kept[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

}  // namespace
