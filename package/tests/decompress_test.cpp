#include <gtest/gtest.h>

#include <string>

#include "package/decompress.h"
#include "package/tests/package_support.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/temp_world.h"

using namespace tvm;
using namespace tvm::package;
using namespace tvm::package::testing;

namespace {

std::string decompressed(const std::string& stream) {
    EXPECT_TRUE(win::WriteFileBytes("C:\\in.z", stream));
    DecompressFile("C:\\in.z", "C:\\out.bin");
    return win::ReadFileBytes("C:\\out.bin").value_or("<missing>");
}

TEST(DecompressFile, WholeStreams) {
    test::TempWorld w;
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty input", ""},
        {"multiple of 4096", noise(3 * 4096)},
        {"one byte past 4096", noise(4097)},
        {"text", std::string(100000, 'a') + "fin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decompressed(zlibOf(c.content)), c.content);
    }
    // Bytes after the stream are ignored.
    EXPECT_EQ(decompressed(zlibOf("abc") + "garbage after"), "abc");
}

TEST(DecompressFile, ExistingDestinationIsReplaced) {
    test::TempWorld w;
    ASSERT_TRUE(win::WriteFileBytes("C:\\out.bin", std::string(5000, 'o')));
    EXPECT_EQ(decompressed(zlibOf("new")), "new");
}

TEST(DecompressFile, DamagedStreamsRaiseAndKeepWhatWasDecoded) {
    test::TempWorld w;
    const std::string content = noise(20000, 9);
    const std::string good = zlibOf(content);
    std::string badCheck = good;
    badCheck.back() ^= 1;
    struct Case {
        const char* name;
        std::string stream;
    };
    const Case cases[] = {
        {"bad checksum", badCheck},
        {"truncated", good.substr(0, good.size() / 2)},
        {"checksum cut off", good.substr(0, good.size() - 2)},
        {"not zlib", "PK\x03\x04 not a zlib stream"},
        {"empty source", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(win::WriteFileBytes("C:\\in.z", c.stream));
        EXPECT_THROW(DecompressFile("C:\\in.z", "C:\\out.bin"), DecompressionError);
        const std::string out = win::ReadFileBytes("C:\\out.bin").value_or("<missing>");
        EXPECT_EQ(out, content.substr(0, out.size()));
    }
    ASSERT_TRUE(win::WriteFileBytes("C:\\in.z", badCheck));
    EXPECT_THROW(DecompressFile("C:\\in.z", "C:\\out.bin"), DecompressionError);
    EXPECT_EQ(win::ReadFileBytes("C:\\out.bin"), content);

    // Longer than the pieces the destination is written in: all that was
    // decoded before the damage is there too.
    const std::string large = noise(1000000, 4);
    std::string largeBadCheck = zlibOf(large);
    const std::string largeCut = largeBadCheck.substr(0, largeBadCheck.size() * 3 / 4);
    largeBadCheck.back() ^= 1;
    ASSERT_TRUE(win::WriteFileBytes("C:\\in.z", largeBadCheck));
    EXPECT_THROW(DecompressFile("C:\\in.z", "C:\\out.bin"), DecompressionError);
    EXPECT_EQ(win::ReadFileBytes("C:\\out.bin"), large);
    ASSERT_TRUE(win::WriteFileBytes("C:\\in.z", largeCut));
    EXPECT_THROW(DecompressFile("C:\\in.z", "C:\\out.bin"), DecompressionError);
    const std::string out = win::ReadFileBytes("C:\\out.bin").value_or("<missing>");
    EXPECT_GT(out.size(), large.size() / 2);
    EXPECT_EQ(out, large.substr(0, out.size()));
}

TEST(DecompressFile, SourceAndDestinationThatCannotBeOpened) {
    test::TempWorld w;
    EXPECT_THROW(DecompressFile("C:\\absent.z", "C:\\out.bin"), FileOpenError);
    EXPECT_FALSE(win::FileExists("C:\\out.bin"));

    ASSERT_TRUE(win::WriteFileBytes("C:\\in.z", zlibOf("x")));
    EXPECT_THROW(DecompressFile("C:\\in.z", "C:\\no\\such\\folder\\out.bin"), FileCreateError);
    ASSERT_TRUE(win::WriteFileBytes("C:\\ro.bin", "kept"));
    ASSERT_TRUE(win::SetFileAttributes("C:\\ro.bin", win::FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(DecompressFile("C:\\in.z", "C:\\ro.bin"), FileCreateError);
    EXPECT_EQ(win::ReadFileBytes("C:\\ro.bin"), "kept");
}

}  // namespace
