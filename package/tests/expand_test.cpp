#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/decompress.h"
#include "package/package_format.h"
#include "package/package_expand.h"
#include "package/package_writer.h"
#include "package/system_folders.h"
#include "package/tests/package_support.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "tests/support/temp_world.h"

using namespace tvm;
using namespace tvm::package;
using namespace tvm::package::testing;
namespace fs = std::filesystem;

namespace {

constexpr char kPackage[] = "A:\\data.dat";
constexpr char kWorkCatalogue[] = "C:\\WINDOWS\\tmp\\catalogue0.dat";
constexpr char kWorkStream[] = "C:\\WINDOWS\\tmp\\expand.dat";

// 2020-05-06 07:08:10 and 1999-12-31 23:59:58 as DOS date-times.
constexpr uint32_t kDate1 = (40u << 25) | (5u << 21) | (6u << 16) | (7u << 11) | (8u << 5) | 5u;
// Years count from 1980 and seconds in steps of two, so 19 gives 1999 and 29 gives 58. Both dates
// stay below 2^31 and so remain positive when cast to int32_t; a year field of 64 or more would
// turn negative, and dates that are not positive are not applied.
constexpr uint32_t kDate2 = (19u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

// Writes the package to A: and expands it in one step. The write is checked with EXPECT rather
// than ASSERT because a fatal assertion needs a function returning void. Exceptions from the
// expansion pass through to the caller, which the damaged package tests rely on.
bool expand(const std::string& bytes, const std::string& installDir = "c:\\tavelmo") {
    EXPECT_TRUE(win::WriteFileBytes(kPackage, bytes));
    return ExpandPackage(kPackage, installDir);
}

// An absent file reads as "<missing>" and an empty one as "", so a comparison with "" also proves
// that the file was created.
std::string contentOf(const std::string& path) { return win::ReadFileBytes(path).value_or("<missing>"); }

TEST(ExpandPackage, WriterPackageExpandsToSameBytesDatesAndAttributes) {
    test::TempWorld w;
    const std::string big = noise(70000) + std::string(9000, 'a');
    std::vector<MemberData> members = {
        {{"<TVMDIR>\\bin\\TVM.EXE", 0, int32_t(kDate1), 33}, big},
        {{"<INSTALLDIR>\\doc\\lisez-moi.txt", 0, int32_t(kDate2), 32}, "Bonjour\r\n"},
        {{"<WINDIR>\\Menu D\xE9marrer\\Programmes\\Tavelmo\\Tavelmo.ln0", 0, int32_t(kDate1), 2}, "lnk"},
        {{"data\\vide.dat", 0, int32_t(kDate2), 32}, ""},
        {{"<TVMSHAREDDIR>\\base.db", 0, int32_t(kDate1), 32}, std::string(8192, 'z')},
    };
    ASSERT_TRUE(expand(BuildPackage(members)));

    // Destinations in the order of `members`, since the loop below pairs them by index. A path
    // with no folder token, such as data\vide.dat, is expected under the install folder. The
    // TVMDIR ones keep the engine's own spelling C:\Tavelmo, and the INSTALLDIR ones the spelling
    // passed to `expand`.
    const char* dests[] = {"C:\\Tavelmo\\bin\\TVM.EXE", "c:\\tavelmo\\doc\\lisez-moi.txt",
                           "C:\\WINDOWS\\Menu D\xE9marrer\\Programmes\\Tavelmo\\Tavelmo.ln0",
                           "c:\\tavelmo\\data\\vide.dat", "C:\\Tavelmo\\Shared\\base.db"};
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(dests[i]);
        EXPECT_EQ(contentOf(dests[i]), members[i].content);
        EXPECT_EQ(win::GetFileDosDateTime(dests[i]), uint32_t(members[i].entry.fileDate));
        EXPECT_EQ(win::GetFileAttributes(dests[i]), uint32_t(members[i].entry.attributes));
    }
    // A successful expansion removes its two working files from the tmp folder but leaves the
    // compressed catalogue in the root of C: and the tmp folder itself.
    EXPECT_TRUE(win::FileExists("c:\\catalogue0.dat"));
    EXPECT_FALSE(win::FileExists(kWorkCatalogue));
    EXPECT_FALSE(win::FileExists(kWorkStream));
    EXPECT_TRUE(win::DirectoryExists("C:\\WINDOWS\\tmp"));
    EXPECT_EQ(WorkDir(), "C:\\WINDOWS\\tmp");
    EXPECT_EQ(EngineFolders().InstallDir, "c:\\tavelmo");
}

TEST(ExpandPackage, MissingPackageReturnsFalseAfterMakingWorkDir) {
    test::TempWorld w;
    // Taken before the call, so that files the simulated machine starts with are not mistaken for
    // something the expansion wrote.
    const auto before = filesBelow(w.root());
    EXPECT_FALSE(ExpandPackage("A:\\absent.dat", "c:\\tavelmo"));
    EXPECT_TRUE(win::DirectoryExists("C:\\WINDOWS\\tmp"));
    EXPECT_FALSE(win::FileExists("c:\\catalogue0.dat"));
    // Apart from the journal and the computer's work lock, nothing was written.
    for (const auto& f : filesBelow(w.root())) {
        if (!before.count(f)) {
            EXPECT_TRUE(f.filename() == "journal.log" || f.filename() == "work.lock") << f;
        }
    }
}

TEST(ExpandPackage, HeaderPlacesCatalogueAfterItsDigits) {
    test::TempWorld w;
    // A catalogue padded so that its stream runs past 9999 bytes: five digits.
    std::string text = "*";
    const std::string a = zlibOf("A");
    std::string streams;
    for (int i = 0; i < 1500; ++i) {
        text += entry("<TVMDIR>\\f\\" + noise(8, i + 7).substr(0, 0) + std::to_string(i) + ".txt", a);
        streams += a;
    }
    text += std::string(0, 'x');
    // The 1500 entries repeat one pattern and compress well; the appended noise is what brings the
    // stream above 9999 bytes. The assertion on position 5 confirms that the header really has
    // five digits, without which the test would not cover the longer header.
    const std::string head = PackageHeadForText(text + noise(12000), 6);
    ASSERT_EQ(head[5], 'x');
    for (int i = 0; i < 5; ++i) EXPECT_NE(head[i], 'x');
    // The decoded number counts the whole head, its own digits and the x included. It is therefore
    // also the offset at which the first member's stream begins, as the concatenation below shows.
    EXPECT_EQ(DecodeHeaderDigits(head.substr(0, 5)), std::to_string(head.size()));
    // The noise after the entries reads as a last path with no size: the loop ends there.
    ASSERT_TRUE(expand(head + streams + "654"));
    EXPECT_EQ(contentOf("C:\\Tavelmo\\f\\0.txt"), "A");
    // The last file comes out right only if the position was carried correctly over the 1499
    // streams before it.
    EXPECT_EQ(contentOf("C:\\Tavelmo\\f\\1499.txt"), "A");
}

TEST(ExpandPackage, MemberSizesAndStreamBoundaries) {
    test::TempWorld w;
    // Stored blocks (level 0) give streams of exactly 2048 and 2049 bytes.
    const std::string c2048 = noise(2037, 3), c2049 = noise(2038, 4), c8192 = noise(8192, 5);
    // A zlib stream with a single stored block adds 11 bytes to its content: 2 of header, 5 for
    // the block and 4 of checksum. So 2037 bytes give 2048 and 2038 give 2049, which the
    // assertions below confirm.
    const std::string s2048 = zlibOf(c2048, 0), s2049 = zlibOf(c2049, 0), s8192 = zlibOf(c8192);
    ASSERT_EQ(s2048.size(), 2048u);
    ASSERT_EQ(s2049.size(), 2049u);
    const std::string next = zlibOf("next");
    // The entries for zero and neg have no bytes in the concatenated streams. If the engine moved
    // its position for either of them, even backwards by 5 for the size -5, then "after" and
    // "m4096" would be read from the wrong place.
    const std::string text = "*" + entry("<TVMDIR>\\a2048", s2048) + entry("<TVMDIR>\\a2049", s2049) +
                             entry("<TVMDIR>\\zero", "0", "0", "32") + entry("<TVMDIR>\\neg", "-5", "0", "32") +
                             entry("<TVMDIR>\\after", next) + entry("<TVMDIR>\\m4096", s8192);
    ASSERT_TRUE(expand(packageOf(text, s2048 + s2049 + next + s8192)));
    EXPECT_EQ(contentOf("C:\\Tavelmo\\a2048"), c2048);
    EXPECT_EQ(contentOf("C:\\Tavelmo\\a2049"), c2049);
    // No bytes for the empty and negative streams: the destinations exist, empty,
    // and the next member starts where they did.
    EXPECT_EQ(contentOf("C:\\Tavelmo\\zero"), "");
    EXPECT_EQ(contentOf("C:\\Tavelmo\\neg"), "");
    EXPECT_EQ(contentOf("C:\\Tavelmo\\after"), "next");
    EXPECT_EQ(contentOf("C:\\Tavelmo\\m4096"), c8192);
}

// Streams around the size the engine reads the package in (1 MiB), one
// after the other, so that each later one needs the package read on with
// the previous one's tail still in memory; the last is cut by the end of
// the package.
TEST(ExpandPackage, StreamsAroundTheReadBufferSize) {
    test::TempWorld w;
    // Content whose stored (level 0) stream has exactly `size` bytes.
    const auto storedOf = [](size_t size, unsigned seed) {
        // First guess: 5 bytes less for each full 65535 and 11 less for the rest. For 1 MiB that
        // is 16 * 5 + 11 = 91, giving 1048485. How the content is split into blocks can make this
        // miss by a few bytes, so the two loops step up and then down to the length wanted.
        size_t n = size - size / 65535 * 5 - 11;
        while (zlibOf(noise(n, seed), 0).size() < size) ++n;
        while (zlibOf(noise(n, seed), 0).size() > size) --n;
        return noise(n, seed);
    };
    const size_t mib = 1024 * 1024;
    struct Member {
        std::string name, content, stream;
    };
    std::vector<Member> members;
    // The first two streams together take 1200 KiB, so the second one crosses the 1 MiB mark. Then
    // come streams of exactly 1 MiB, one byte more and one byte less, with short ones between them
    // to shift the starting positions.
    const std::pair<const char*, size_t> sizes[] = {
        {"a", 600 * 1024}, {"b", 600 * 1024}, {"c", 7}, {"d", mib}, {"e", mib + 1}, {"f", mib - 1}, {"g", 100},
    };
    unsigned seed = 20;
    for (const auto& [name, size] : sizes) {
        std::string content = size < 100 ? std::string(name) : storedOf(size, ++seed);
        std::string stream = zlibOf(content, 0);
        // Below 100 the content is simply the member's name and the listed size is not used. From
        // 100 up the length is asserted, because one more content byte can open a new stored block
        // and make the stream jump past the wanted size.
        if (size >= 100) {
            ASSERT_EQ(stream.size(), size);
        }
        members.push_back({name, std::move(content), std::move(stream)});
    }
    std::string text = "*", streams;
    for (const Member& m : members) {
        text += entry(std::string("<TVMDIR>\\") + m.name.c_str(), m.stream);
        streams += m.stream;
    }
    // The package ends 10 bytes into the last stream.
    const std::string cut = zlibOf("tronque") + std::string(4000, 'x');
    // The entry states the full length of the stream although only its first 10 bytes are added. A
    // stream cut short by the end of the package is not an error here: the call still returns true
    // and the destination holds the text that could be inflated.
    text += entry("<TVMDIR>\\h", cut);
    streams += cut.substr(0, 10);
    EXPECT_TRUE(expand(packageOf(text, streams)));
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(contentOf("C:\\Tavelmo\\" + m.name), m.content);
    }
    EXPECT_EQ(contentOf("C:\\Tavelmo\\h"), "tronque");
}

// A stream larger than the engine keeps in memory is read back from its
// working file; the members around it are not disturbed.
TEST(ExpandPackage, StreamLargerThanTheCopyBufferIsReadBack) {
    test::TempWorld w;
    // At level 0 the stream is at least as long as its content, so 1100 KiB is sure to exceed 1
    // MiB; compressed content could have fallen below it. The small member is placed on both sides
    // to show that the position is right before and after the large one.
    const std::string big = noise(1100 * 1024, 6), small = "petit";
    const std::string sBig = zlibOf(big, 0), sSmall = zlibOf(small);
    ASSERT_TRUE(expand(packageOf("*" + entry("<TVMDIR>\\avant", sSmall) + entry("<TVMDIR>\\grand", sBig, kDate1, 33) +
                                     entry("<TVMDIR>\\apres", sSmall),
                                 sSmall + sBig + sSmall)));
    EXPECT_EQ(contentOf("C:\\Tavelmo\\avant"), small);
    EXPECT_EQ(contentOf("C:\\Tavelmo\\grand"), big);
    EXPECT_EQ(win::GetFileAttributes("C:\\Tavelmo\\grand"), 33u);
    EXPECT_EQ(contentOf("C:\\Tavelmo\\apres"), small);
    EXPECT_FALSE(win::FileExists(kWorkStream));
}

// The drive fills up in the middle of an expansion: the member whose stream
// no longer fits in the working file stops it, as a full disk.
TEST(ExpandPackage, DriveFillingUpStopsTheExpansion) {
    test::TempWorld w;
    const std::string one = noise(3000, 7), two = noise(40000, 8);
    const std::string s1 = zlibOf(one), s2 = zlibOf(two);
    ASSERT_TRUE(win::WriteFileBytes(kPackage,
                                    packageOf("*" + entry("<TVMDIR>\\one", s1) + entry("<TVMDIR>\\two", s2), s1 + s2)));
    // drives/C.capacity: room for the working files and the first member.
    const fs::path drive = w.world().driveFolder(w.session().computerName(), 'C');
    // Counts what drive C already holds, because the capacity written below is a total for the
    // drive and not the free space. The package lies on A: and does not enter the sum.
    uintmax_t used = 0;
    for (const auto& e : fs::recursive_directory_iterator(drive))
        if (e.is_regular_file()) used += e.file_size();
    // Leaves 20000 bytes: enough for the catalogue files and the first member of 3000 bytes, but
    // not for the second, whose content is 40000 bytes of noise. The limit must be in place before
    // the expansion starts.
    std::ofstream(drive.parent_path() / "C.capacity") << used + 20000 << "\n";
    try {
        ExpandPackage(kPackage, "c:\\tavelmo");
        ADD_FAILURE() << "the expansion went through";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.code(), win::ERROR_DISK_FULL);
    }
    EXPECT_EQ(contentOf("C:\\Tavelmo\\one"), one);
    // The stream is copied to the working file before the destination is created, so a failure
    // during that copy leaves no partial second file behind.
    EXPECT_FALSE(win::FileExists("C:\\Tavelmo\\two"));
}

// On a drive with a capacity the working file is cut to every shorter
// stream: a longer stream's tail left in it would count as bytes in use,
// and the last member would no longer fit.
TEST(ExpandPackage, WorkingFileTailNeverTakesRoomOnADriveWithACapacity) {
    test::TempWorld w;
    const std::string first = noise(30000, 9), last = noise(20000, 10);
    const std::string s1 = zlibOf(first, 0), s2 = zlibOf("p"), s3 = zlibOf(last, 0);
    ASSERT_TRUE(win::WriteFileBytes(
        kPackage, packageOf("*" + entry("<TVMDIR>\\first", s1) + entry("<TVMDIR>\\p", s2) + entry("<TVMDIR>\\last", s3),
                            s1 + s2 + s3)));
    // At most 30,000 + 30,000 bytes written after the first member, about
    // 70,000 after the last: 80,000 with the first stream's tail kept.
    const fs::path drive = w.world().driveFolder(w.session().computerName(), 'C');
    uintmax_t used = 0;
    for (const auto& e : fs::recursive_directory_iterator(drive))
        if (e.is_regular_file()) used += e.file_size();
    std::ofstream(drive.parent_path() / "C.capacity") << used + 75000 << "\n";
    EXPECT_TRUE(ExpandPackage(kPackage, "c:\\tavelmo"));
    EXPECT_EQ(contentOf("C:\\Tavelmo\\first"), first);
    EXPECT_EQ(contentOf("C:\\Tavelmo\\p"), "p");
    EXPECT_EQ(contentOf("C:\\Tavelmo\\last"), last);
}

TEST(ExpandPackage, DatesAndAttributesOnlyWithAPositiveDate) {
    test::TempWorld w;
    const std::string s = zlibOf("x");
    // Every entry here has the right size, and the first four ask for the read-only attribute with
    // a date that is zero, empty, not a number or negative. Such a date makes the engine skip both
    // the date and the attributes without an exception, unlike a size or attribute field that is
    // not a number.
    const std::string text = "*" + entry("<TVMDIR>\\zero", std::to_string(s.size()), "0", "1") +
                             entry("<TVMDIR>\\empty", std::to_string(s.size()), "", "1") +
                             entry("<TVMDIR>\\word", std::to_string(s.size()), "hier", "1") +
                             entry("<TVMDIR>\\neg", std::to_string(s.size()), "-3", "1") +
                             entry("<TVMDIR>\\dated", std::to_string(s.size()), std::to_string(kDate1), "3");
    ASSERT_TRUE(expand(packageOf(text, s + s + s + s + s)));
    for (const char* p : {"C:\\Tavelmo\\zero", "C:\\Tavelmo\\empty", "C:\\Tavelmo\\word", "C:\\Tavelmo\\neg"}) {
        EXPECT_EQ(contentOf(p), "x") << p;
        EXPECT_EQ(win::GetFileAttributes(p) & win::FILE_ATTRIBUTE_READONLY, 0u) << p;
    }
    // 3 is read-only plus hidden. Both bits arrive because this entry has a positive date.
    EXPECT_EQ(win::GetFileAttributes("C:\\Tavelmo\\dated"), 3u);
    EXPECT_EQ(win::GetFileDosDateTime("C:\\Tavelmo\\dated"), kDate1);
}

TEST(ExpandPackage, FieldRunningIntoTheEndLosesItsLastCharacter) {
    test::TempWorld w;
    const std::string s = zlibOf("x");
    // "1a" would not be a number; without its last character it is 1.
    ASSERT_TRUE(
        expand(packageOf("*<TVMDIR>\\b#" + std::to_string(s.size()) + "#" + std::to_string(kDate1) + "#1a", s)));
    // The positive date matters here: without it the attributes would not be applied, and the
    // value 1 read from "1a" could not be seen on the file.
    EXPECT_EQ(contentOf("C:\\Tavelmo\\b"), "x");
    EXPECT_EQ(win::GetFileAttributes("C:\\Tavelmo\\b"), 1u);
}

TEST(ExpandPackage, CatalogueEndsAtItsEndAtALineBreakOrAtCtrlZ) {
    const std::string s = zlibOf("x");
    struct Case {
        const char* name;
        std::string text;
    };
    // In the second case the line break is read as one more path; its size field is then empty,
    // which ends the loop. In the third case the package does contain a stream for b, so its
    // absence can only come from the text ending at Ctrl-Z.
    const Case cases[] = {
        {"end after last #", "*" + entry("<TVMDIR>\\a", s)},
        {"trailing line break", "*" + entry("<TVMDIR>\\a", s) + "\r\n"},
        {"Ctrl-Z", "*" + entry("<TVMDIR>\\a", s) + "\x1A" + entry("<TVMDIR>\\b", s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorld w;
        ASSERT_TRUE(expand(packageOf(c.text, s + s)));
        EXPECT_EQ(contentOf("C:\\Tavelmo\\a"), "x");
        EXPECT_FALSE(win::FileExists("C:\\Tavelmo\\b"));
        EXPECT_FALSE(win::FileExists(kWorkCatalogue));
    }
}

// The catalogue text read the plain way, one character at a time: the model
// the parser's runs over its buffer must agree with.
std::vector<CatalogueFields> catalogueModel(const std::string& text) {
    size_t at = 0;
    // Ctrl-Z counts as the end wherever it stands, and `read` does not move past it. Once reached,
    // the end therefore stays reached, and nothing behind it is ever seen.
    const auto atEnd = [&] { return at >= text.size() || text[at] == '\x1A'; };
    // At the end this returns Ctrl-Z without advancing. A field started there thus still receives
    // one character, so the pop_back in `field` never meets an empty string.
    const auto read = [&] { return atEnd() ? '\x1A' : text[at++]; };
    // Reads up to and including '#', or up to the end, then drops the last character. Normally
    // that is the '#'; in a field cut off by the end it is a real character, so a final "3"
    // becomes "" and "1a" becomes "1".
    const auto field = [&](std::string& out, bool& tooLong) {
        out.clear();
        tooLong = false;
        for (;;) {
            const char c = read();
            // Lets the field hold one character more than the limit, to leave room for the '#'. A
            // field of exactly the limit plus its '#' therefore fits and is not marked. With one
            // more character the '#' no longer fits, `tooLong` is set and the text is cut to the
            // limit.
            if (out.size() <= kMaxCatalogueFieldLength)
                out += c;
            else
                tooLong = true;
            if (c == '#' || atEnd()) break;
        }
        if (tooLong)
            out.resize(kMaxCatalogueFieldLength);
        else
            out.pop_back();
    };
    std::vector<CatalogueFields> entries;
    if (atEnd()) return entries;
    // The first character is skipped whatever it is; the tests put a '*' there.
    read();
    while (!atEnd()) {
        CatalogueFields e;
        field(e.text[0], e.tooLong[0]);
        field(e.text[1], e.tooLong[1]);
        // An entry with an empty size ends the catalogue, and its path is discarded. For "*a#1"
        // followed by Ctrl-Z, the size field reads "1", meets the end and loses that character, so
        // no entry is returned at all.
        if (e.text[1].empty() && !e.tooLong[1]) break;
        field(e.text[2], e.tooLong[2]);
        field(e.text[3], e.tooLong[3]);
        entries.push_back(e);
    }
    return entries;
}

// Gives its text at most `piece` bytes a read.
class TrickleSource : public ByteSource {
public:
    TrickleSource(std::string text, size_t piece) : text_(std::move(text)), piece_(piece) {}
    size_t read(void* buffer, size_t count) override {
        // `at_` never passes the size, so the subtraction cannot wrap around. Once the text is
        // used up the result is 0. `piece` must be above 0, or the source would look empty from
        // the start.
        const size_t n = std::min({count, piece_, text_.size() - at_});
        std::memcpy(buffer, text_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string text_;
    size_t piece_;
    size_t at_ = 0;
};

TEST(CatalogueParser, AgreesWithCharacterByCharacterReading) {
    const std::string longField(kMaxCatalogueFieldLength, 'p');
    // The long fields lie at the limit, one above and two above, with and without a closing '#'.
    // The last two texts aim at a 4096-byte piece: after the '*', 4095 letters fill it so that the
    // '#' opens the next one, and 4094 letters make Ctrl-Z its last byte. One literal is split
    // after \x1A because a following b would be taken as part of the hex escape.
    const std::string texts[] = {
        "",
        "*",
        "\x1A",
        "*a#1#2#3#",
        "*a#1#2#3",
        "*a#1#2#3#\r\n",
        "*a#1#2#3#b#4#5#6#",
        "*a#1#2#3#\x1A"
        "b#4#5#6#",
        "*a#1\x1A#2#3#",
        "*##",
        "*a##2#3#",
        "*a#1#2#",
        "*###########",
        "*" + longField + "#1#2#3#",
        "*" + longField + "x#1#2#3#",
        "*" + longField + "xy#1#2#3#",
        "*" + longField + "xy",
        "*a#" + longField + "z",
        "*" + std::string(5000, 'q') + "#1#2#3#b#4#5#6#",
        "*" + std::string(4095, 'r') + "#1#2#3#",
        "*" + std::string(4094, 's') + "\x1A#1#2#3#",
    };
    for (const std::string& text : texts) {
        // Pieces of one byte put a read boundary at every position of the text, 3 moves it around
        // within the fields, and 100000 is longer than any of the texts.
        for (const size_t piece : {size_t{1}, size_t{3}, size_t{4096}, size_t{100000}}) {
            SCOPED_TRACE(text.substr(0, 24) + " (" + std::to_string(text.size()) + " bytes), pieces of " +
                         std::to_string(piece));
            TrickleSource source(text, piece);
            CatalogueParser parser(source);
            std::vector<CatalogueFields> got;
            // The same object goes into every call, so text or a `tooLong` mark left over from the
            // previous entry would show up in the comparison.
            for (CatalogueFields e; parser.next(e);) got.push_back(e);
            const std::vector<CatalogueFields> want = catalogueModel(text);
            // Must be fatal, because the loop below indexes `want` with the positions of `got`.
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i)
                for (int f = 0; f < 4; ++f) {
                    EXPECT_EQ(got[i].text[f], want[i].text[f]) << "entry " << i << " field " << f;
                    EXPECT_EQ(got[i].tooLong[f], want[i].tooLong[f]) << "entry " << i << " field " << f;
                }
        }
    }
}

// Damaged packages: what the call does and which working files stay.
TEST(ExpandPackage, DamagedPackages) {
    const std::string one = zlibOf("premier"), two = zlibOf("second");
    const std::string goodText = "*" + entry("<TVMDIR>\\one", one) + entry("<TVMDIR>\\two", two);
    const std::string good = packageOf(goodText, one + two);
    // A package is the head, the member streams and 3 closing bytes, so taking the last two parts
    // away leaves the length of the head. The truncation cases below cut relative to this point.
    const size_t headSize = good.size() - one.size() - two.size() - 3;
    std::string badAdler = good;
    badAdler[headSize + one.size() - 1] ^= 0x55;  // last checksum byte of member 1

    enum Outcome { Expanded, Convert, Decompression };
    struct Case {
        const char* name;
        std::string bytes;
        Outcome outcome;
        const char* one;                                  // content of C:\Tavelmo\one, nullptr when absent
        const char* two;                                  // with a leading "~": a prefix of it
        bool catalogueStream, workCatalogue, workStream;  // working files left
    };
    // The flags show how far each expansion came. A bad header stops it before any working file is
    // made. A size of 2147483648 is one above the int32 maximum and fails before a member stream
    // is copied, so expand.dat is absent; "12a" in the second entry fails after the first member
    // has gone through it. Attributes of "rw" raise ConvertError even with a date of 0, where they
    // would not be applied. A wrong checksum and a truncated member still count as expanded.
    const Case cases[] = {
        {"bad header digit", "1a" + good.substr(1), Convert, nullptr, nullptr, false, false, false},
        {"header of a letter", "Q" + good.substr(good.find('x')), Convert, nullptr, nullptr, false, false, false},
        {"no x in the first line", "12345\r\nx", Convert, nullptr, nullptr, false, false, false},
        {"x only as first character", "x", Convert, nullptr, nullptr, false, false, false},
        {"empty package", "", Convert, nullptr, nullptr, false, false, false},
        {"header beyond 32 bits", "99999999999" + good.substr(good.find('x')), Convert, nullptr, nullptr, false, false,
         false},
        {"truncated catalogue", good.substr(0, headSize - 6), Decompression, nullptr, nullptr, true, true, false},
        {"truncated member", good.substr(0, headSize + one.size() + two.size() / 2), Expanded, "premier", "~second",
         true, false, false},
        {"bad Adler-32", badAdler, Expanded, "premier", "second", true, false, false},
        {"PackedSize not a number",
         packageOf("*" + entry("<TVMDIR>\\one", one) + entry("<TVMDIR>\\two", "12a", "0", "32"), one + two), Convert,
         "premier", nullptr, true, true, true},
        {"Attributes not a number",
         packageOf("*" + entry("<TVMDIR>\\one", one) + entry("<TVMDIR>\\two", std::to_string(two.size()), "0", "rw"),
                   one + two),
         Convert, "premier", nullptr, true, true, true},
        {"PackedSize beyond 32 bits", packageOf("*" + entry("<TVMDIR>\\one", "2147483648", "0", "32"), one), Convert,
         nullptr, nullptr, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorld w;
        const auto outside = filesBelow(w.root().parent_path() / "no-such");
        switch (c.outcome) {
            case Expanded: EXPECT_TRUE(expand(c.bytes)); break;
            case Convert: EXPECT_THROW(expand(c.bytes), ConvertError); break;
            case Decompression: EXPECT_THROW(expand(c.bytes), DecompressionError); break;
        }
        if (c.one)
            EXPECT_EQ(contentOf("C:\\Tavelmo\\one"), c.one);
        else
            EXPECT_FALSE(win::FileExists("C:\\Tavelmo\\one"));
        if (c.two && c.two[0] == '~') {
            const std::string got = contentOf("C:\\Tavelmo\\two");
            // Compares only as many characters as were written, since the amount recovered from
            // half a stream is not fixed. An absent file still fails, because "<missing>" is not a
            // prefix of the content.
            EXPECT_EQ(got, std::string(c.two + 1).substr(0, got.size()));
        } else if (c.two)
            EXPECT_EQ(contentOf("C:\\Tavelmo\\two"), c.two);
        else
            EXPECT_FALSE(win::FileExists("C:\\Tavelmo\\two"));
        EXPECT_EQ(win::FileExists("c:\\catalogue0.dat"), c.catalogueStream);
        EXPECT_EQ(win::FileExists(kWorkCatalogue), c.workCatalogue);
        EXPECT_EQ(win::FileExists(kWorkStream), c.workStream);
    }
}

// A package that is itself one of the engine's working files is emptied or
// overwritten by the expansion as it goes; the expansion reads what the
// file holds at each step, as it would opening it again for each.
TEST(ExpandPackage, PackageThatIsAWorkingFile) {
    const std::string one = zlibOf("premier"), two = zlibOf("second");
    const std::string good = packageOf("*" + entry("<TVMDIR>\\one", one) + entry("<TVMDIR>\\two", two), one + two);
    struct Case {
        const char* path;
        const char* outcome;  // "true", "false" or the exception's class
        const char* one;      // content of C:\Tavelmo\one, nullptr when absent
    };
    const Case cases[] = {
        {"c:\\catalogue0.dat", "DecompressionError", nullptr},
        {kWorkCatalogue, "true", ""},  // the members are read from the catalogue's text
        {kWorkStream, "true", "premier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        test::TempWorld w;
        // The package is stored in this folder before the expansion would have created it.
        ASSERT_TRUE(win::ForceDirectories("C:\\WINDOWS\\tmp"));
        ASSERT_TRUE(win::WriteFileBytes(c.path, good));
        std::string outcome;
        try {
            outcome = ExpandPackage(c.path, "c:\\tavelmo") ? "true" : "false";
        } catch (const ConvertError&) {
            outcome = "ConvertError";
        } catch (const DecompressionError&) {
            outcome = "DecompressionError";
        } catch (const std::exception& e) {
            // Any other exception leaves its message as the outcome. It matches none of the
            // expected strings, so the test fails and prints the message.
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        if (c.one)
            EXPECT_EQ(contentOf("C:\\Tavelmo\\one"), c.one);
        else
            EXPECT_FALSE(win::FileExists("C:\\Tavelmo\\one"));
    }
}

// The journal names every change of an expansion, in order, also when the
// expansion stops on a damaged catalogue.
TEST(ExpandPackage, JournalNamesEveryChangeAlsoWhenTheExpansionStops) {
    const std::string one = zlibOf("premier"), two = zlibOf("second");
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        test::TempWorld w;
        // The first member carries a date and attributes and so produces TIME and ATTRIB lines;
        // the second uses the defaults and adds only a CREATE. In the damaged run the size "12a"
        // stops the expansion after the first member is finished, so its five lines must all be
        // there.
        const std::string text = "*" + entry("<TVMDIR>\\Un\\one", one, int(kDate1), 33) +
                                 (damaged ? entry("<TVMDIR>\\two", "12a", "0", "32") : entry("<TVMDIR>\\two", two));
        if (damaged)
            EXPECT_THROW(expand(packageOf(text, one + two)), ConvertError);
        else
            EXPECT_TRUE(expand(packageOf(text, one + two)));
        std::vector<std::string> lines;
        // Keeps the lines about the destination folder and leaves out those for the working files.
        // Dropping the first 20 characters makes each line start at its action word.
        for (const auto& l : platform::journalLines(w.session().computerName()))
            if (l.find("Tavelmo") != std::string::npos) lines.push_back(l.substr(20));
        std::vector<std::string> expected = {
            "MKDIR C:\\Tavelmo", "MKDIR C:\\Tavelmo\\Un", "CREATE C:\\Tavelmo\\Un\\one",
            "TIME C:\\Tavelmo\\Un\\one 2020-05-06 07:08:10", "ATTRIB C:\\Tavelmo\\Un\\one 33"};
        if (!damaged) expected.push_back("CREATE C:\\Tavelmo\\two");
        EXPECT_EQ(lines, expected);
    }
}

// expand.dat holds exactly the stream of the last member copied, whatever
// the lengths of the streams before it (in this expansion or one that
// stopped earlier), and the journal names it once for every member.
TEST(ExpandPackage, MemberStreamFileHoldsTheLastStreamExactly) {
    const std::string big = zlibOf(noise(50000, 11), 0), mid = zlibOf(noise(3000, 12)), small = zlibOf("p");
    const std::vector<std::string> streams = {big, mid, small, ""};
    struct Case {
        const char* name;
        std::vector<size_t> before;  // members of an earlier expansion that stopped
        std::vector<size_t> members;
    };
    // The numbers are indexes into `streams`. A short stream after a longer one shows whether the
    // old tail is cut off, and index 3, the empty stream, must leave expand.dat present with no
    // content.
    const Case cases[] = {
        {"longest first", {}, {0, 1, 2}},
        {"shortest first", {}, {2, 1, 0}},
        {"empty stream last", {}, {0, 3}},
        {"after a longer one left by a stopped expansion", {0}, {2}},
        {"after an empty one left by a stopped expansion", {3}, {1}},
    };
    // The members, then an entry whose attributes stop the expansion
    // before its stream is copied.
    auto stopping = [&](const std::vector<size_t>& members) {
        std::string text = "*", bytes;
        for (size_t i = 0; i < members.size(); ++i) {
            text += entry("<TVMDIR>\\m" + std::to_string(i), streams[members[i]]);
            bytes += streams[members[i]];
        }
        // The size "1" is valid, so it is the attribute field "rw" that raises ConvertError.
        // Stopping this way keeps expand.dat on the drive, whereas a completed expansion would
        // delete it before it could be examined.
        return packageOf(text + entry("<TVMDIR>\\stop", "1", "0", "rw"), bytes);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorld w;
        if (!c.before.empty()) {
            EXPECT_THROW(expand(stopping(c.before)), ConvertError);
        }
        // Removes the lines of the earlier expansion, so that only those of the one under test are
        // counted.
        platform::clearJournal(w.session().computerName());
        EXPECT_THROW(expand(stopping(c.members)), ConvertError);
        EXPECT_EQ(contentOf(kWorkStream), streams[c.members.back()]);
        std::vector<std::string> lines;
        for (const auto& l : platform::journalLines(w.session().computerName()))
            if (l.find("expand.dat") != std::string::npos) lines.push_back(l.substr(20));
        // One line per member, where the first is CREATE if no earlier expansion left the file
        // behind. Three members on a fresh drive give CREATE, WRITE, WRITE; one member after a
        // stopped run gives a single WRITE.
        std::vector<std::string> expected(c.members.size(), std::string("WRITE ") + kWorkStream);
        if (c.before.empty()) expected[0] = std::string("CREATE ") + kWorkStream;
        EXPECT_EQ(lines, expected);
    }
}

TEST(ExpandPackage, ReadOnlyDestinationStaysAndExpansionGoesOn) {
    test::TempWorld w;
    ASSERT_TRUE(win::ForceDirectories("C:\\Tavelmo"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\Tavelmo\\ro.txt", "ancien"));
    ASSERT_TRUE(win::SetFileAttributes("C:\\Tavelmo\\ro.txt", win::FILE_ATTRIBUTE_READONLY));
    const std::string a = zlibOf("nouveau"), b = zlibOf("suivant");
    // The failed write does not change the return value. The second member checks that the stream
    // of the refused one was still stepped over.
    ASSERT_TRUE(expand(packageOf("*" + entry("<TVMDIR>\\ro.txt", a) + entry("<TVMDIR>\\b.txt", b, kDate1, 32), a + b)));
    EXPECT_EQ(contentOf("C:\\Tavelmo\\ro.txt"), "ancien");
    EXPECT_EQ(contentOf("C:\\Tavelmo\\b.txt"), "suivant");
}

TEST(ExpandPackage, ExistingDestinationIsReplaced) {
    test::TempWorld w;
    ASSERT_TRUE(win::ForceDirectories("C:\\Tavelmo"));
    // Much longer than the new content of 5 bytes, so any part of the old file that survived would
    // be noticed.
    ASSERT_TRUE(win::WriteFileBytes("C:\\Tavelmo\\a.txt", std::string(10000, 'o')));
    const std::string a = zlibOf("court");
    ASSERT_TRUE(expand(packageOf("*" + entry("<TVMDIR>\\a.txt", a), a)));
    EXPECT_EQ(contentOf("C:\\Tavelmo\\a.txt"), "court");
}

// The old file is deleted, then the member written through the catalogue's
// name: a file found by another letter case or by its short name does not
// lend its name to the new one, whatever the member's size.
TEST(ExpandPackage, AReplacedFileTakesTheCataloguesName) {
    const std::string small = zlibOf("nouveau"), large = zlibOf(noise(1200 * 1024, 21), 0);
    ASSERT_GT(large.size(), size_t{1} << 20);
    struct Case {
        const char* name;
        const char* old;     // made first, on C:\Tavelmo
        const char* member;  // the catalogue's name
    };
    const Case cases[] = {
        {"letter case", "Readme.TXT", "README.txt"},
        {"short name", "Program Files.txt", "PROGRA~1.TXT"},
    };
    for (const Case& c : cases) {
        for (const std::string* stream : {&small, &large}) {
            SCOPED_TRACE(std::string(c.name) + (stream == &small ? ", small" : ", large"));
            test::TempWorld w;
            ASSERT_TRUE(win::ForceDirectories("C:\\Tavelmo"));
            ASSERT_TRUE(win::WriteFileBytes(std::string("C:\\Tavelmo\\") + c.old, "ancien"));
            ASSERT_TRUE(expand(packageOf("*" + entry(std::string("<TVMDIR>\\") + c.member, *stream), *stream)));
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(w.host("C:\\Tavelmo"))) names.push_back(e.path().filename());
            EXPECT_EQ(names, std::vector<std::string>{c.member});
            EXPECT_EQ(contentOf(std::string("C:\\Tavelmo\\") + c.member).size(),
                      stream == &small ? 7u : size_t{1200 * 1024});
        }
    }
}

// A member written over the working file itself, as Windows would write it
// (same name): it takes the working file's place, and the members after it,
// whatever their size, still decode from their own streams.
TEST(ExpandPackage, AMemberOverTheWorkingFile) {
    const std::string small = zlibOf("petit"), large = zlibOf(noise(1200 * 1024, 22), 0), after = zlibOf("apres");
    for (const std::string* aimed : {&small, &large}) {
        for (const bool stops : {false, true}) {
            SCOPED_TRACE(std::string(aimed == &small ? "small" : "large") + (stops ? ", stops" : ""));
            test::TempWorld w;
            std::string text = "*" + entry("<WINDIR>\\tmp\\expand.dat", *aimed) + entry("<TVMDIR>\\big.bin", large) +
                               entry("<TVMDIR>\\after.txt", after);
            if (stops) text += entry("<TVMDIR>\\stop", "1", "0", "rw");
            const std::string bytes = packageOf(text, *aimed + large + after);
            if (stops) {
                EXPECT_THROW(expand(bytes), ConvertError);
                // The working file holds the last stream copied, as after any stop.
                EXPECT_EQ(contentOf(kWorkStream), after);
            } else {
                EXPECT_TRUE(expand(bytes));
                EXPECT_FALSE(win::FileExists(kWorkStream));
            }
            const std::string big = contentOf("C:\\Tavelmo\\big.bin");
            EXPECT_EQ(big.size(), size_t{1200 * 1024});
            EXPECT_TRUE(big == noise(1200 * 1024, 22));
            EXPECT_EQ(contentOf("C:\\Tavelmo\\after.txt"), "apres");
        }
    }
}

TEST(ExpandPackage, OverlongDestinationIsPassedOverNotCut) {
    test::TempWorld w;
    // 11 + 245 = 256 characters after expansion; the first 255 would be a
    // valid name of its own.
    const std::string longName = "<TVMDIR>\\" + std::string(245, 'n');
    const std::string cut = ("C:\\Tavelmo\\" + std::string(245, 'n')).substr(0, 255);
    const std::string a = zlibOf("long"), b = zlibOf("apres");
    ASSERT_TRUE(expand(packageOf("*" + entry(longName, a, kDate1, 32) + entry("<TVMDIR>\\b.txt", b), a + b)));
    EXPECT_FALSE(win::FileExists(cut));
    EXPECT_EQ(contentOf("C:\\Tavelmo\\b.txt"), "apres");
    // Exactly 255 characters is still written.
    test::TempWorld w2;
    // 11 + 244 = 255 characters, the very name held in `cut`. The fresh world ensures that this
    // file comes from the expansion below.
    const std::string fits = "<TVMDIR>\\" + std::string(244, 'n');
    ASSERT_TRUE(expand(packageOf("*" + entry(fits, a), a)));
    EXPECT_EQ(contentOf("C:\\Tavelmo\\" + std::string(244, 'n')), "long");
}

TEST(ExpandPackage, CataloguePathsNeverLeaveTheWorld) {
    platform::WorldSpec plan;
    plan.computers.push_back(platform::ComputerSpec{});
    plan.computers.back().name = "OTHER";
    // The world is made in a folder of this test's own, so that what lands
    // beside it can only come from this package.
    const test::PrivateTemp privateTemp;
    test::TempWorld w(plan);
    const fs::path outside = w.root().parent_path();
    ASSERT_EQ(outside, privateTemp.folder());
    const std::string paths[] = {
        "..\\..\\..\\x1",
        "<INSTALLDIR>\\..\\..\\..\\..\\..\\x2",
        "C:\\..\\..\\..\\x3",
        "\\\\OTHER\\C\\x4",
        "\\\\OTHER\\C\\..\\..\\..\\x5",
        "\\\\NOBODY\\C\\x6",
        "/tmp/x7",
        "../../../../x8",
        "<TVMDIR>\\..\\..\\..\\..\\..\\..\\x9",
    };
    const std::string s = zlibOf("dehors?");
    std::string text = "*", streams;
    for (const std::string& p : paths) {
        text += entry(p, s, kDate1, 32);
        streams += s;
    }
    const auto before = filesBelow(outside);
    ASSERT_TRUE(expand(packageOf(text, streams)));
    for (const auto& f : filesBelow(outside)) {
        if (before.count(f)) continue;
        const fs::path rel = f.lexically_relative(w.root());
        ASSERT_FALSE(rel.empty() || *rel.begin() == "..") << f << " is outside the world";
        const std::string name = f.filename().string();
        if (name.size() == 2 && name[0] == 'x') {
            EXPECT_NE(rel.string().find("/drives/"), std::string::npos) << f << " is not on a drive";
        }
    }
    EXPECT_EQ(contentOf("A:\\x1"), "dehors?");
    EXPECT_EQ(contentOf("C:\\x2"), "dehors?");
    EXPECT_EQ(contentOf("C:\\x3"), "dehors?");
    EXPECT_TRUE(fs::exists(w.world().driveFolder("OTHER", 'C') / "x4"));
    EXPECT_TRUE(fs::exists(w.world().driveFolder("OTHER", 'C') / "x5"));
    EXPECT_FALSE(fs::exists(outside / "x1"));
    EXPECT_FALSE(fs::exists("/tmp/x7") &&
                 fs::last_write_time("/tmp/x7") > fs::file_time_type::clock::now() - std::chrono::minutes(1));
}

TEST(DecodeHeaderDigits, PermutationOfTheTenDigits) {
    // Decoding all ten digits at once shows the whole mapping: sorting the result back to
    // 0123456789 proves that no two digits share an image, without which encoding could not be
    // undone.
    const std::string stored = DecodeHeaderDigits("0123456789");
    EXPECT_NE(stored, "0123456789");
    std::string sorted = stored;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, "0123456789");
    EXPECT_EQ(DecodeHeaderDigits(EncodeHeaderDigits("9081726354")), "9081726354");
    // An empty string decodes to an empty string without an exception, although a package whose
    // header has no digits is refused with ConvertError.
    EXPECT_EQ(DecodeHeaderDigits(""), "");
    EXPECT_THROW(DecodeHeaderDigits("12a"), ConvertError);
    EXPECT_THROW(DecodeHeaderDigits("-1"), ConvertError);
}

}  // namespace
