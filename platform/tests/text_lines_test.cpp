// Windows text lines: each line end, the Ctrl-Z that ends the text, lines
// across the reader's pieces, and the bound on a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text_lines.h"
#include "tests/support/temp_world.h"

namespace tvm::win {
namespace {

using Names = std::vector<std::string>;

// Opens a fresh reader on each call, so no state carries over between cases, and reads until
// next() reports the end.
Names linesOf(const std::string& path) {
    TextLines lines(path);
    Names got;
    std::string line;
    while (lines.next(line)) got.push_back(line);
    // After "a\r\nlast" the string still holds "last" when the loop's final call fails; the end
    // must clear it, not leave the stale line.
    EXPECT_FALSE(lines.next(line));  // and stays at the end
    EXPECT_EQ(line, "");
    return got;
}

TEST(TextLinesReader, LineEndsAndEndOfText) {
    test::TempWorld w;
    struct Case {
        const char* what;
        // A std::string rather than a char pointer, so a NUL survives: the last case passes length
        // 5 for a, NUL, 0xFF, CR, LF and expects the first 3 bytes back.
        std::string bytes;
        Names lines;
    } cases[] = {
        {"CR LF, LF, CR, and an empty line", "l1\r\nl2\nl3\rl4\r\n\r\nl6\r\n", {"l1", "l2", "l3", "l4", "", "l6"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"a last line without its end", "a\r\nlast", {"a", "last"}},
        {"an empty file", "", {}},
        {"a line end alone", "\r\n", {""}},
        {"Ctrl-Z ends the text", "l6\x1Ajunk\r\nmore\r\n", {"l6"}},
        {"Ctrl-Z at a line's start", "a\r\n\x1A\r\nb", {"a"}},
        {"Ctrl-Z first",
         "\x1A"
         "a",
         {}},
        {"NUL and high bytes inside a line", std::string("a\0\xFF\r\n", 5), {std::string("a\0\xFF", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites the same file, so a failed write must stop the test, or the
        // previous case's bytes would be read.
        ASSERT_TRUE(WriteFileBytes("C:\\t.txt", c.bytes));
        EXPECT_EQ(linesOf("C:\\t.txt"), c.lines);
    }
}

TEST(TextLinesReader, ALongLineKeepsItsStart) {
    test::TempWorld w;
    // Exactly at the bound: the x's are kept whole, "yz" is dropped, and reading resumes after the
    // line end, so "next" stays a separate line.
    const std::string x(kMaxLineBytes, 'x');
    ASSERT_TRUE(WriteFileBytes("C:\\t.txt", x + "yz\r\nnext"));
    EXPECT_EQ(linesOf("C:\\t.txt"), (Names{x, "next"}));
}

TEST(TextLinesReader, LineEndsAcrossReadPieces) {
    test::TempWorld w;
    // Files cut where the reads end: after the first piece, and after the
    // first large piece behind it.
    const size_t firstEnd = kFirstPieceBytes, secondEnd = kFirstPieceBytes + kPieceBytes;
    // One byte short of the boundary, so an appended CR is the last byte of its piece and the LF
    // opens the next. Counting them separately would add an empty line. x2 must also fit within
    // kMaxLineBytes, since it is expected back uncut.
    const std::string x1(firstEnd - 1, 'x'), x2(secondEnd - 1, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        Names lines;
    } cases[] = {
        {"CR ending the first piece, LF in the next", x1 + "\r\nsecond\r\rfourth", {x1, "second", "", "fourth"}},
        {"CR ending a large piece, LF in the next", x2 + "\r\nsecond\n", {x2, "second"}},
        {"LF ending the first piece", x1 + "\n", {x1}},
        {"a file of exactly the first piece", x1 + "y", {x1 + "y"}},
        {"a line running over both pieces", x1 + "yz\r\nend", {x1 + "yz", "end"}},
        {"Ctrl-Z in the second piece", x1 + "\r\nab\x1A\r\nhidden", {x1, "ab"}},
        {"CR at the very end of the file", x1 + "\r", {x1}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes("c:\\t.txt", c.bytes)) << c.what;
        EXPECT_EQ(linesOf("c:\\t.txt"), c.lines) << c.what;
    }
    // The constructor itself reports a missing file; next() is not needed to find out.
    EXPECT_THROW(TextLines("c:\\absent.txt"), InOutError);
}

}  // namespace
}  // namespace tvm::win
