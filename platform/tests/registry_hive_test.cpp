// The REGEDIT4 hive in memory: lookup rules and the text format.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/world/hive.h"

using namespace tvm::platform;

namespace {

TEST(RegistryHive, KeysAndValuesIgnoreAsciiCaseAndLeadingBackslash) {
    RegistryHive h;
    h.setValue("SOFTWARE\\Microsoft\\Windows", "ProductName", RegValue::string("Windows 98"));
    EXPECT_TRUE(h.keyExists("\\SOFTWARE\\MICROSOFT"));
    EXPECT_TRUE(h.keyExists("software\\microsoft\\windows"));
    EXPECT_TRUE(h.keyExists("SOFTWARE\\Microsoft\\"));
    EXPECT_FALSE(h.keyExists("SOFTWARE\\Micro"));
    EXPECT_FALSE(h.keyExists("SOFTWARE\\\\Microsoft"));
    ASSERT_TRUE(h.value("\\software\\MICROSOFT\\windows", "productname"));
    EXPECT_EQ(h.value("\\software\\MICROSOFT\\windows", "PRODUCTNAME")->data, "Windows 98");
    // The value in place: the same one under any case, nothing for an absent key or name.
    ASSERT_TRUE(h.valueIn("software\\microsoft\\WINDOWS", "productName"));
    EXPECT_EQ(h.valueIn("software\\microsoft\\WINDOWS", "productName"),
              h.valueIn("SOFTWARE\\Microsoft\\Windows", "ProductName"));
    EXPECT_EQ(h.valueIn("software\\microsoft\\WINDOWS", "productName")->data, "Windows 98");
    EXPECT_EQ(h.valueIn("SOFTWARE\\Micro", "ProductName"), nullptr);
    EXPECT_EQ(h.valueIn("SOFTWARE\\Microsoft\\Windows", "Product"), nullptr);
    // A key found once answers as keyExists() and valueIn() do, for each of
    // these paths.
    for (const char* key : {"software\\microsoft\\WINDOWS", "\\SOFTWARE\\Microsoft\\Windows\\", "SOFTWARE\\Micro",
                            "SOFTWARE\\\\Microsoft", "", "\\", "SOFTWARE"}) {
        const auto view = h.keyView(key);
        EXPECT_EQ(static_cast<bool>(view), h.keyExists(key)) << key;
        for (const char* name : {"productName", "PRODUCTNAME", "Product"})
            EXPECT_EQ(view.value(name), h.valueIn(key, name)) << key << " " << name;
    }
    // A value set at the root is found there, by a view as by the path.
    h.setValue("", "Racine", RegValue::string("r"));
    ASSERT_TRUE(h.valueIn("\\", "racine"));
    EXPECT_EQ(h.valueIn("\\", "racine")->data, "r");
    EXPECT_EQ(h.keyView("").value("RACINE"), h.valueIn("", "Racine"));

    // Only ASCII letters fold: an accented letter is another name.
    h.setValue("SOFTWARE\\\xE9t\xE9", "x", RegValue::string("1"));
    EXPECT_FALSE(h.keyExists("SOFTWARE\\\xC9T\xC9"));
    EXPECT_TRUE(h.keyExists("software\\\xE9T\xE9"));

    // A second write under another case replaces, keeping the first case.
    h.setValue("software\\microsoft\\windows", "PRODUCTNAME", RegValue::string("Windows Me"));
    EXPECT_EQ(h.valueNames("SOFTWARE\\Microsoft\\Windows"), std::vector<std::string>{"ProductName"});
    EXPECT_EQ(h.subKeys("SOFTWARE"), (std::vector<std::string>{"Microsoft", "\xE9t\xE9"}));
}

TEST(RegistryHive, DeleteKeyTakesSubkeysButNotSiblingsWithTheSamePrefix) {
    RegistryHive h;
    h.setValue("SOFTWARE\\Tavelmo", "Company", RegValue::string("a"));
    h.setValue("SOFTWARE\\Tavelmo\\Version", "Date", RegValue::string("b"));
    h.createKey("SOFTWARE\\Tavelmo\\Version\\Deep\\Deeper");
    h.setValue("SOFTWARE\\TavelmoOld", "x", RegValue::string("c"));
    EXPECT_TRUE(h.deleteKey("\\software\\TAVELMO"));
    EXPECT_FALSE(h.keyExists("SOFTWARE\\Tavelmo"));
    EXPECT_FALSE(h.keyExists("SOFTWARE\\Tavelmo\\Version\\Deep"));
    EXPECT_TRUE(h.keyExists("SOFTWARE\\TavelmoOld"));
    EXPECT_FALSE(h.deleteKey("SOFTWARE\\Tavelmo"));
    EXPECT_FALSE(h.deleteKey(""));
    EXPECT_TRUE(h.deleteValue("SOFTWARE\\TavelmoOld", "X"));
    EXPECT_FALSE(h.value("SOFTWARE\\TavelmoOld", "x"));
}

// Keys and values are found through indexes: a key added out of order still
// lists in the branch's order, and deleting a value leaves the later ones
// found with their own data.
TEST(RegistryHive, IndexesKeepOrderAcrossAdditionsAndDeletions) {
    RegistryHive h;
    for (const char* key : {"Z-Fin", "a-b", "A\\z", "A", "a\\B\\c", "A\\b"}) h.createKey(key);
    const std::string text = h.serialize();
    std::vector<std::string> order;
    for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1))
        order.push_back(text.substr(at, text.find(']', at) - at + 1));
    // Children right after their parent ("\\" before any other character),
    // each key in the case it was first made in.
    EXPECT_EQ(order, (std::vector<std::string>{"[HKEY_LOCAL_MACHINE\\A]", "[HKEY_LOCAL_MACHINE\\A\\B]",
                                               "[HKEY_LOCAL_MACHINE\\A\\B\\c]", "[HKEY_LOCAL_MACHINE\\A\\z]",
                                               "[HKEY_LOCAL_MACHINE\\a-b]", "[HKEY_LOCAL_MACHINE\\Z-Fin]"}));
    h.setValue("A", "x", RegValue::string("x"));
    for (int i = 0; i < 50; ++i) h.setValue("A", "V" + std::to_string(i), RegValue::string(std::to_string(i)));
    EXPECT_TRUE(h.deleteValue("a", "v10"));
    EXPECT_TRUE(h.deleteValue("a", "X"));
    EXPECT_FALSE(h.value("A", "V10"));
    for (int i : {0, 9, 11, 49}) {
        ASSERT_TRUE(h.value("A", "v" + std::to_string(i))) << i;
        EXPECT_EQ(h.value("A", "v" + std::to_string(i))->data, std::to_string(i));
    }
    h.setValue("A", "v11", RegValue::string("new"));
    EXPECT_EQ(h.value("A", "V11")->data, "new");
    const auto names = h.valueNames("A");
    ASSERT_EQ(names.size(), 49u);
    EXPECT_EQ(names[9], "V9");
    EXPECT_EQ(names[10], "V11");
}

// A branch is found as one run of keys: its subkeys and its deletion take
// nothing of a sibling whose name goes on from its own ("Tavelmo-Old",
// "TavelmoOld" sort around "Tavelmo\\..."), at any depth and at the root.
TEST(RegistryHive, BranchesStopAtSiblingsThatShareTheirName) {
    RegistryHive h;
    for (const char* key : {"SOFTWARE\\Tavelmo-Old", "SOFTWARE\\Tavelmo\\B\\Deep", "SOFTWARE\\tavelmo\\a",
                            "SOFTWARE\\TavelmoOld\\X", "SOFTWARE\\Tavelmo ", "HARDWARE"})
        h.createKey(key);
    struct Case {
        const char* key;
        std::vector<std::string> sub;
    };
    for (const Case& c : std::vector<Case>{
             {"", {"HARDWARE", "SOFTWARE"}},
             {"software", {"Tavelmo", "Tavelmo ", "Tavelmo-Old", "TavelmoOld"}},
             {"SOFTWARE\\TAVELMO", {"a", "B"}},
             {"SOFTWARE\\Tavelmo\\b", {"Deep"}},
             {"SOFTWARE\\Tavelmo\\B\\Deep", {}},
             {"SOFTWARE\\Absent", {}},
         })
        EXPECT_EQ(h.subKeys(c.key), c.sub) << c.key;
    EXPECT_TRUE(h.deleteKey("software\\tavelmo"));
    EXPECT_EQ(h.subKeys("SOFTWARE"), (std::vector<std::string>{"Tavelmo ", "Tavelmo-Old", "TavelmoOld"}));
    EXPECT_TRUE(h.keyExists("SOFTWARE\\TavelmoOld\\X"));
    EXPECT_FALSE(h.keyExists("SOFTWARE\\Tavelmo\\B"));
}

// A key is found by its path as given, whatever its case, among keys whose
// order forms sort just around its own (a separator, a blank, a dash, a
// byte above 127); a path that only starts or ends like one is not found.
TEST(RegistryHive, KeysAreFoundAmongNeighboursThatSortAroundThem) {
    RegistryHive h;
    const std::vector<std::string> keys = {"SOFTWARE\\Tavelmo-Old", "SOFTWARE\\Tavelmo\\B\\Deep",
                                           "SOFTWARE\\Tavelmo ",    "SOFTWARE\\TavelmoOld\\X",
                                           "SOFTWARE\\Cl\xE9",      "SOFTWARE\\Cl\xC9s"};
    for (const auto& key : keys) h.setValue(key, "v", RegValue{RegType::Sz, key});
    for (const auto& key : keys) {
        std::string lower = key;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& asked : {key, lower, "\\" + key + "\\"}) {
            EXPECT_TRUE(h.keyExists(asked)) << asked;
            const RegValue* v = h.valueIn(asked, "V");
            ASSERT_NE(v, nullptr) << asked;
            EXPECT_EQ(v->data, key);
        }
    }
    for (const char* absent : {"SOFTWARE\\Tavelmo-", "SOFTWARE\\TavelmoOl", "SOFTWARE\\Tavelmo\\B\\Deep\\x",
                               "SOFTWARE\\Tavelmo\\\\B", "SOFTWARE\\Cl", "SOFTWARE\\Cl\xE9s"}) {
        EXPECT_FALSE(h.keyExists(absent)) << absent;
        EXPECT_EQ(h.valueIn(absent, "v"), nullptr) << absent;
    }
}

// Values are looked up one by one in a small key and through an index in a
// larger one: both ways agree across the change, both ways round.
TEST(RegistryHive, ValuesFoundAsTheKeyGrowsAndShrinks) {
    RegistryHive h;
    for (int i = 0; i < 12; ++i) {
        h.setValue("K", "Nom" + std::to_string(i), RegValue::string(std::to_string(i)));
        for (int j = 0; j <= i; ++j) ASSERT_EQ(h.value("k", "NOM" + std::to_string(j))->data, std::to_string(j));
        h.setValue("K", "nom0", RegValue::string("0"));  // a second write replaces
        ASSERT_EQ(h.valueNames("K").size(), size_t(i + 1));
    }
    for (int i = 11; i > 0; --i) {
        EXPECT_TRUE(h.deleteValue("K", "NOM" + std::to_string(i)));
        EXPECT_FALSE(h.value("K", "nom" + std::to_string(i)));
        for (int j = 0; j < i; ++j) ASSERT_EQ(h.value("K", "nom" + std::to_string(j))->data, std::to_string(j));
    }
    EXPECT_EQ(h.valueNames("K"), std::vector<std::string>{"Nom0"});
}

// A key 20,000 levels deep in a 40 KB file is read, found, written out and
// deleted with memory in step with the file (when every level kept its
// whole path, it took 1.5 GB), and without recursion.
TEST(RegistryHive, DeepKeysTakeMemoryInStepWithTheFile) {
    constexpr int kLevels = 20000;
    std::string path = "a";
    for (int i = 1; i < kLevels; ++i) path += "\\a";
    const std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + path + "]\r\n\"v\"=\"x\"\r\n";
    const size_t before = mallinfo2().uordblks;
    RegistryHive h = RegistryHive::parse(text);
    EXPECT_LT(mallinfo2().uordblks - before, size_t{64} << 20);
    ASSERT_TRUE(h.value("\\" + path, "V"));
    EXPECT_EQ(h.subKeys(path.substr(0, path.size() - 2)), std::vector<std::string>{"a"});
    EXPECT_FALSE(h.keyExists(path + "\\a"));
    // Each level is written with its whole path: 20,000 lines of up to 40 KB,
    // cut short past a limit.
    const std::string cut = h.serialize(1 << 20);
    EXPECT_GT(cut.size(), size_t{1} << 20);
    EXPECT_LT(cut.size(), (size_t{1} << 20) + 2 * text.size());
    const std::string head = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\a]\r\n\r\n[HKEY_LOCAL_MACHINE\\a\\a]\r\n\r\n[";
    EXPECT_EQ(cut.substr(0, head.size()), head);
    const RegistryHive copy = h;
    EXPECT_TRUE(h.deleteKey("A"));
    EXPECT_EQ(h.serialize(), "REGEDIT4\r\n\r\n");
    EXPECT_TRUE(copy.value(path, "v"));
    // The places of the deleted keys are taken again.
    h.setValue("B\\C", "w", RegValue::dword(2));
    EXPECT_EQ(
        h.serialize(),
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\B]\r\n\r\n[HKEY_LOCAL_MACHINE\\B\\C]\r\n\"w\"=dword:00000002\r\n\r\n");
}

TEST(RegistryHive, SerializesAsRegedit4WithCrLf) {
    RegistryHive h;
    h.setValue("SOFTWARE\\Tavelmo", "Company",
               RegValue::string("\xC9"
                                "cole \"Les Pins\" C:\\x"));
    h.setValue("SOFTWARE\\Tavelmo", "", RegValue::string("d"));
    h.setValue("SOFTWARE\\Tavelmo", "N", RegValue::dword(0x1234abcd));
    h.setValue("SOFTWARE\\Tavelmo", "B", RegValue::binary(std::string("\x00\xff\x10", 3)));
    h.setValue("SOFTWARE\\Tavelmo", "E", RegValue::expandString("%a"));
    h.createKey("SOFTWARE\\Aaa");
    EXPECT_EQ(h.serialize(),
              "REGEDIT4\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Aaa]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavelmo]\r\n"
              "\"Company\"=\"\xC9"
              "cole \\\"Les Pins\\\" C:\\\\x\"\r\n"
              "@=\"d\"\r\n"
              "\"N\"=dword:1234abcd\r\n"
              "\"B\"=hex:00,ff,10\r\n"
              "\"E\"=hex(2):25,61,00\r\n"
              "\r\n");
}

// parse(serialize(x)) == x for every kind of value a writer may hand us.
TEST(RegistryHive, TypedValuesRoundTrip) {
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
    const std::vector<std::pair<std::string, RegValue>> cases = {
        {"empty", RegValue::string("")},
        {"quotes", RegValue::string("\"\"a\"")},
        {"backslashes", RegValue::string("\\\\server\\C\\")},
        {"trailing backslash", RegValue::string("C:\\")},
        {"cp1252", RegValue::string("d\xE9j\xE0 \x80 \x9C \xFF")},
        {"line break", RegValue::string("a\r\nb\nc\r")},
        {"embedded nul", RegValue::string(std::string("a\0b", 3))},
        {"spaces", RegValue::string("  padded  ")},
        {"expand", RegValue::expandString("%windir%\\x")},
        {"expand empty", RegValue::expandString("")},
        {"dword 0", RegValue::dword(0)},
        {"dword max", RegValue::dword(0xffffffffu)},
        {"binary empty", RegValue::binary("")},
        {"binary long", RegValue::binary(allBytes + allBytes)},
        {"odd dword", RegValue{RegType::Dword, "\x01\x02"}},
        {"none", RegValue{RegType::None, "xy"}},
        {"", RegValue::string("default value")},
        {"name \"with\" \\ and \xE9", RegValue::string("v")},
    };
    RegistryHive h;
    for (const auto& [name, v] : cases) h.setValue("SOFTWARE\\T\xE9st [x]", name, v);
    const std::string text = h.serialize();
    RegistryHive back = RegistryHive::parse(text);
    for (const auto& [name, v] : cases) {
        auto got = back.value("SOFTWARE\\T\xE9st [x]", name);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(static_cast<int>(got->type), static_cast<int>(v.type)) << name;
        EXPECT_EQ(got->data, v.data) << name;
    }
    EXPECT_EQ(back.serialize(), text);
    // No value line holds a bare line break.
    for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1)) EXPECT_EQ(text[p - 1], '\r');
}

TEST(RegistryHive, ParsesWhatRegeditWrites) {
    const std::string text =
        "REGEDIT4\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\X]\r\n"
        "\"Long\"=hex:01,02,03,\\\r\n"
        "  04,05\r\n"
        "\"Exp\"=hex(2):41,42,00\r\n"
        "\"Str\"=hex(1):68,69,00\r\n"
        "\"D\"=dword:0000000a\r\n"
        "\"Path\"=\"C:\\\\Tavelmo\"\r\n"
        "\r\n"
        "[hkey_local_machine\\SOFTWARE\\x\\Sub]\n"  // LF alone and another case
        "@=\"root\"\n";
    RegistryHive h = RegistryHive::parse(text);
    EXPECT_EQ(h.value("SOFTWARE\\X", "Long")->data, std::string("\x01\x02\x03\x04\x05"));
    EXPECT_EQ(h.value("SOFTWARE\\X", "Exp")->type, RegType::ExpandSz);
    EXPECT_EQ(h.value("SOFTWARE\\X", "Exp")->data, "AB");
    EXPECT_EQ(h.value("SOFTWARE\\X", "Str")->type, RegType::Sz);
    EXPECT_EQ(h.value("SOFTWARE\\X", "Str")->data, "hi");
    EXPECT_EQ(h.value("SOFTWARE\\X", "D")->data, RegValue::dword(10).data);
    EXPECT_EQ(h.value("SOFTWARE\\X", "Path")->data, "C:\\Tavelmo");
    EXPECT_EQ(h.value("Software\\X\\Sub", "")->data, "root");
    EXPECT_EQ(h.subKeys("software\\x"), std::vector<std::string>{"Sub"});
    EXPECT_TRUE(RegistryHive::parse("").valueNames("").empty());
}

TEST(RegistryHive, MalformedFilesRaiseWorldError) {
    const std::vector<std::string> bad = {
        "REGEDIT5\r\n",
        "REGEDIT4\r\n\"a\"=\"b\"\r\n",             // value before any key
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n",  // another root
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINEX]\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=\"b\r\n",  // open quote
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=\"b\"c\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=dword:123456789\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=hex:zz\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=hex(7):00\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\na=\"b\"\r\n",
    };
    for (const auto& t : bad) EXPECT_THROW(RegistryHive::parse(t), tvm::WorldError) << t;
}

}  // namespace
