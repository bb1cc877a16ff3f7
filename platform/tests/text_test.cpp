/*
 * Checks the conversions between CP1252 and UTF-8 in both directions, the ASCII case, comparison
 * and trim helpers, and the texts built by the error classes. Expected values are spelled as byte
 * escapes, so the results do not hang on the encoding of the source. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/text.h"

namespace tvm {
namespace {

TEST(TextTest, Cp1252ToUtf8Table) {
    // The NUL row passes a length, because a string built from the bare literal would end at the
    // NUL and hold just "a".
    const struct {
        std::string cp;
        std::string utf8;
    } cases[] = {
        {"abc", "abc"},
        {"Menu D\xE9marrer", "Menu D\xC3\xA9marrer"},
        {"\x80", "\xE2\x82\xAC"},  // euro sign
        {"\x81", "\xC2\x81"},      // undefined: its C1 control
        {"\x9F", "\xC5\xB8"},      // Y diaeresis
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1252ToUtf8(c.cp), c.utf8) << c.cp;
        EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp) << c.cp;
    }
}

TEST(TextTest, AppendKeepsWhatWasThere) {
    std::string s = "x\xC3\xA9 ";
    // The \xC3\xA9 already in s must not be converted again: read as CP1252, its C3 would become
    // C3 83.
    appendCp1252AsUtf8(s, "\x80\xE9z");
    EXPECT_EQ(s, "x\xC3\xA9 \xE2\x82\xAC\xC3\xA9z");
    appendCp1252AsUtf8(s, "");
    EXPECT_EQ(s, "x\xC3\xA9 \xE2\x82\xAC\xC3\xA9z");
}

TEST(TextTest, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Holds for undefined bytes such as 0x81 too, since they go to a C1 control and come back.
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
}

TEST(TextTest, Utf8ToCp1252OddInput) {
    EXPECT_EQ(utf8ToCp1252("\xE4\xB8\xAD"), "?");             // a character CP1252 lacks
    EXPECT_EQ(utf8ToCp1252("\xC2\x85"), "?");                 // C1 control CP1252 uses for "..."
    EXPECT_EQ(utf8ToCp1252("caf\xE9"), "caf\xE9");            // not UTF-8: byte kept
    EXPECT_EQ(utf8ToCp1252("\xC0\xAF"), "\xC0\xAF");          // overlong form is not UTF-8
    EXPECT_EQ(utf8ToCp1252("\xED\xA0\x80"), "\xED\xA0\x80");  // surrogate is not UTF-8
    EXPECT_EQ(utf8ToCp1252("\xF0\x9F\x98\x80"), "?");         // outside the BMP
}

TEST(TextTest, AsciiCaseOnly) {
    EXPECT_EQ(upperAscii("abz\xE9 AZ"), "ABZ\xE9 AZ");
    EXPECT_EQ(lowerAscii("ABZ\xC9 az"), "abz\xC9 az");
    EXPECT_TRUE(equalsNoCase("C:\\Tavelmo", "c:\\TAVELMO"));
    // E9 and C9 are the two cases of one CP1252 letter and differ by 0x20 as ASCII letters do, yet
    // must stay distinct.
    EXPECT_FALSE(equalsNoCase("d\xE9marrer", "D\xC9MARRER"));
    EXPECT_FALSE(equalsNoCase("abc", "abcd"));
}

TEST(TextTest, TrimControl) {
    EXPECT_EQ(trimControl("\t a b \r\n"), "a b");
    EXPECT_EQ(trimControl(" \x01\x1F "), "");
    EXPECT_EQ(trimControl("\xA0x\xA0"), "\xA0x\xA0");  // 0xA0 is above 32
}

TEST(TextTest, ErrorTexts) {
    EXPECT_EQ(ConvertError::notAnInteger("abc").text(), "'abc' n'est pas une valeur enti\xE8re correcte");
    EXPECT_EQ(InOutError(5).text(), "Erreur E/S 5");
    EXPECT_EQ(InOutError(5).code(), 5u);
    EXPECT_EQ(FileOpenError::forPath("c:\\x").text(), "Impossible d'ouvrir le fichier c:\\x");
    // A hex escape swallows the hex digits after it, so the literal is cut after \xE9 to keep the
    // following "e" a letter.
    EXPECT_EQ(FileCreateError::forPath("c:\\x").text(),
              "Impossible de cr\xE9"
              "er le fichier c:\\x");
    EXPECT_EQ(RegistryError::writeFailed("RNE").text(),
              "Echec \xE0 la d\xE9"
              "finition des donn\xE9"
              "es pour 'RNE'");
    EXPECT_EQ(RegistryError::wrongType("RNE").text(),
              "Type de donn\xE9"
              "es incorrect pour 'RNE'");
}

}  // namespace
}  // namespace tvm
