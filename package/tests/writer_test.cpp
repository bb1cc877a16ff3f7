/*
 * Checks that a package head states its own length, that unfit paths are refused, and that
 * catalogue text and a finished package have their exact layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package_expand.h"
#include "package/package_writer.h"
#include "package/tests/package_support.h"

using namespace tvm::package;
using namespace tvm::package::testing;

namespace {

// The header holds the offset of the end of the catalogue, its own digits
// included, for every catalogue size around a change in the digit count.
TEST(PackageWriter, HeaderCountsItsOwnDigits) {
    std::vector<size_t> sizes;
    // Noise hardly compresses, so the head is slightly longer than n; the last two ranges carry it
    // across 100 and 1000 bytes.
    for (size_t n = 0; n < 1200; ++n)
        if (n < 30 || (n >= 70 && n < 110) || (n >= 960 && n < 1020)) sizes.push_back(n);
    for (size_t n : sizes) {
        const std::string head = PackageHeadForText("*" + noise(n, unsigned(n) + 1), 6);
        // The digits end where the zlib stream starts, and its first byte is 'x' (0x78).
        const size_t d = head.find('x');
        ASSERT_NE(d, std::string::npos);
        ASSERT_EQ(DecodeHeaderDigits(head.substr(0, d)), std::to_string(head.size())) << "noise " << n;
        ASSERT_EQ(std::to_string(head.size()).size(), d) << "noise " << n;
    }
}

TEST(PackageWriter, RefusesWhatTheCatalogueCannotCarry) {
    for (const std::string& bad :
         {std::string(), std::string("a#b"), std::string("a\r\nb"), std::string("a\x1A"), std::string(256, 'p')}) {
        EXPECT_THROW(CheckCataloguePath(bad), PackageWriteError) << bad;
    }
    EXPECT_NO_THROW(CheckCataloguePath("<WINDIR>\\Menu D\xE9marrer\\a.ln0"));
    EXPECT_NO_THROW(CheckCataloguePath(std::string(255, 'p')));
}

TEST(PackageWriter, CatalogueTextAndTrailer) {
    EXPECT_EQ(CatalogueText({{"<TVMDIR>\\a.txt", 15, 1353070853, 32}, {"b", 8, 0, 1}}),
              "*<TVMDIR>\\a.txt#15#1353070853#32#b#8#0#1#");
    const std::string pkg = BuildPackage({{{"<TVMDIR>\\a.txt", 0, 1353070853, 32}, "Bonjour"}});
    EXPECT_EQ(pkg.substr(pkg.size() - 3), "654");
    // 43 bytes of head, 15 of compressed "Bonjour" and 3 of trailer. The "50" below is that 43 in
    // the header's encoded digits.
    EXPECT_EQ(pkg.size(), 61u);
    EXPECT_EQ(pkg.substr(0, 3), "50x");
}

}  // namespace
