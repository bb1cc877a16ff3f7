/*
 * Checks DecompressFile and DecompressBytes on whole, damaged, cut and capped zlib streams. The
 * first tests state expected results directly; the last compares both functions with a plain
 * inflate loop that serves as the reference. For that, one helper makes streams whose flush points
 * fall at chosen decoded lengths, so damage can be placed exactly there. The helpers share C:\in.z
 * and C:\out.bin, so a TempWorld must be alive and each call overwrites the files of the one
 * before.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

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
    // The marker tells a missing output file from an empty one, which is a valid result for empty
    // content.
    return win::ReadFileBytes("C:\\out.bin").value_or("<missing>");
}

TEST(DecompressFile, WholeStreams) {
    test::TempWorld w;
    struct Case {
        const char* name;
        std::string content;
    };
    // "Empty input" means empty content: its zlib stream still has a header and a checksum. The
    // other lengths end exactly on a multiple of 4096, one byte past one, and far beyond.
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
    // Three bytes replace 5000, so an output opened without truncation would show the old tail.
    EXPECT_EQ(decompressed(zlibOf("new")), "new");
}

TEST(DecompressFile, DamagedStreamsRaiseAndKeepWhatWasDecoded) {
    test::TempWorld w;
    const std::string content = noise(20000, 9);
    const std::string good = zlibOf(content);
    std::string badCheck = good;
    // A zlib stream ends with the Adler-32 of its content, so flipping a bit of the last byte
    // spoils the check while leaving the compressed data intact.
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
        // What was written must be a prefix of the true content. A missing file fails too, because
        // the marker's nine bytes do not match the noise; the destination therefore has to exist
        // even for an empty source.
        EXPECT_EQ(out, content.substr(0, out.size()));
    }
    ASSERT_TRUE(win::WriteFileBytes("C:\\in.z", badCheck));
    EXPECT_THROW(DecompressFile("C:\\in.z", "C:\\out.bin"), DecompressionError);
    // Stronger than the prefix test in the loop: with only the checksum wrong, all 20000 bytes
    // must be there.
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
    // Needed because the prefix comparison that follows would also hold for an empty file.
    EXPECT_GT(out.size(), large.size() / 2);
    EXPECT_EQ(out, large.substr(0, out.size()));
}

TEST(DecompressFile, SourceAndDestinationThatCannotBeOpened) {
    test::TempWorld w;
    EXPECT_THROW(DecompressFile("C:\\absent.z", "C:\\out.bin"), FileOpenError);
    // A source that cannot be opened must not leave an empty destination behind.
    EXPECT_FALSE(win::FileExists("C:\\out.bin"));

    ASSERT_TRUE(win::WriteFileBytes("C:\\in.z", zlibOf("x")));
    EXPECT_THROW(DecompressFile("C:\\in.z", "C:\\no\\such\\folder\\out.bin"), FileCreateError);
    ASSERT_TRUE(win::WriteFileBytes("C:\\ro.bin", "kept"));
    ASSERT_TRUE(win::SetFileAttributes("C:\\ro.bin", win::FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(DecompressFile("C:\\in.z", "C:\\ro.bin"), FileCreateError);
    // Failing to open the read-only destination must leave its old content untouched.
    EXPECT_EQ(win::ReadFileBytes("C:\\ro.bin"), "kept");
}

// What a decode in pieces of kDecompressBufferSize bytes leaves, zlib
// called directly: every piece is written out as it comes, a piece that
// goes past maxOutput is cut there, and the decode stops at damage or when
// the stream runs out.
struct Outcome {
    // On failure this holds the bytes decoded up to that point.
    std::string content;
    bool failed = false;
};

// A negative maxOutput means no cap, while 0 is a real cap that allows no output at all.
Outcome pieceByPiece(const std::string& stream, int64_t maxOutput = -1) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    // zlib declares next_in without const by default, but inflate only reads from it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    Outcome o;
    unsigned char piece[kDecompressBufferSize];
    for (;;) {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = sizeof piece - z.avail_out;
        // Only going past the cap fails; an output of exactly maxOutput bytes is accepted. With
        // 8192 bytes held, 100 more produced and a cap of 8200, 8 bytes are added and the decode
        // fails. This comes before the return code is examined, so the cap wins over damage or the
        // stream's end in the same piece.
        if (maxOutput >= 0 && o.content.size() + produced > static_cast<size_t>(maxOutput)) {
            o.content.append(reinterpret_cast<char*>(piece), static_cast<size_t>(maxOutput) - o.content.size());
            o.failed = true;
            break;
        }
        // Appended before the return code is judged, so bytes decoded just ahead of damage are
        // kept.
        o.content.append(reinterpret_cast<char*>(piece), produced);
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR alone is not fatal, since inflate can go on with a fresh output piece. No
        // output and no input left means the stream ended early, which is also how an empty source
        // fails on the first pass.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || (produced == 0 && z.avail_in == 0)) {
            o.failed = true;
            break;
        }
    }
    inflateEnd(&z);
    return o;
}

// `content` compressed with a sync flush after each of `cuts` decoded
// bytes; `flushedAt` receives the stream's length after each flush, where
// the decoder has produced exactly that cut.
std::string zlibFlushedAt(const std::string& content, const std::vector<size_t>& cuts, std::vector<size_t>& flushedAt) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    std::string out;
    unsigned char buf[65536];
    size_t from = 0;
    // Compresses content from `from` up to `to`. Cuts must rise and stay within the content,
    // because to - from is unsigned.
    auto run = [&](size_t to, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + from));
        z.avail_in = static_cast<uInt>(to - from);
        // A completely filled buffer may mean that deflate holds more output, so it is called
        // again until some room is left over.
        do {
            z.next_out = buf;
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
        from = to;
    };
    for (size_t cut : cuts) {
        // A sync flush ends on a byte boundary, so the next block's header starts exactly at the
        // recorded stream length.
        run(cut, Z_SYNC_FLUSH);
        flushedAt.push_back(out.size());
    }
    run(content.size(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

void expectSameAsPieces(const std::string& name, const std::string& stream, int64_t maxOutput = -1) {
    SCOPED_TRACE(name);
    const Outcome want = pieceByPiece(stream, maxOutput);
    ASSERT_TRUE(win::WriteFileBytes("C:\\in.z", stream));
    bool failed = false;
    try {
        DecompressFile("C:\\in.z", "C:\\out.bin", maxOutput);
    } catch (const DecompressionError&) {
        failed = true;
    }
    EXPECT_EQ(failed, want.failed);
    const std::string got = win::ReadFileBytes("C:\\out.bin").value_or("<missing>");
    EXPECT_EQ(got.size(), want.content.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing hundreds of kilobytes of binary
    // data; the size check above gives the readable hint.
    EXPECT_TRUE(got == want.content);
    // The same from memory.
    failed = false;
    try {
        DecompressBytes(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), "C:\\out.bin", maxOutput);
    } catch (const DecompressionError&) {
        failed = true;
    }
    EXPECT_EQ(failed, want.failed);
    EXPECT_TRUE(win::ReadFileBytes("C:\\out.bin") == want.content);
}

TEST(DecompressFile, EndsAsADecodeInPiecesOfTheBufferSize) {
    test::TempWorld w;
    // Text and noise, so that zlib takes both its paths; damage placed
    // where a piece, the write-behind buffer or the whole output ends.
    std::string content;
    // Every third chunk is noise, the others a long run of one letter. The total passes 600000
    // bytes, so compressed data remains after the last cut at 524288.
    for (unsigned i = 0; content.size() < 600000; ++i)
        content +=
            i % 3 ? std::string(5000 + i * 7, static_cast<char>('a' + i % 26)) + "fin de ligne\r\n" : noise(7000, i);
    // Mostly multiples of 4096 with their neighbours: 229376 is 56 times 4096 and 262144 is 64
    // times 4096, each tried one byte short, exact and one byte over.
    const std::vector<size_t> cuts = {1,      4095,   4096,   4097,   8191,   8192,   12289,  65536,
                                      229375, 229376, 229377, 262143, 262144, 262145, 300000, 524288};
    std::vector<size_t> flushedAt;
    const std::string good = zlibFlushedAt(content, cuts, flushedAt);
    // Proves the flushed stream and the reference loop on undamaged data before either is used to
    // judge the decoder.
    ASSERT_EQ(pieceByPiece(good).content, content);

    expectSameAsPieces("whole", good);
    expectSameAsPieces("trailing bytes", good + "after the stream");
    expectSameAsPieces("empty content", zlibOf(""));
    expectSameAsPieces("exact multiple of the pieces", zlibOf(noise(3 * kDecompressBufferSize, 5)));
    expectSameAsPieces("empty source", "");
    std::string badCheck = good;
    badCheck.back() ^= 1;
    expectSameAsPieces("checksum", badCheck);
    for (size_t i = 0; i < cuts.size(); ++i) {
        const std::string at = std::to_string(cuts[i]);
        std::string badBlock = good;
        badBlock[flushedAt[i]] = 0x07;  // a last block of the reserved type
        expectSameAsPieces("bad block after " + at, badBlock);
        std::string flipped = good;
        // Three bytes past the block's start, so decoding may go on for a while and yield wrong
        // bytes. No fixed result is expected, only the same one as the reference.
        flipped[flushedAt[i] + 3] ^= 0x5A;
        expectSameAsPieces("damage soon after " + at, flipped);
        // Everything up to the cut can be decoded here, yet the stream has no end, so the result
        // is a failure with the full cut written.
        expectSameAsPieces("cut after " + at, good.substr(0, flushedAt[i]));
        expectSameAsPieces("cut one byte later than " + at, good.substr(0, flushedAt[i] + 1));
        expectSameAsPieces("cap at " + at, good, static_cast<int64_t>(cuts[i]));
        // The cap is one byte below the damage point, so it must take effect first. For the cut at
        // 1 it is 0, which must give an empty file and a failure.
        expectSameAsPieces("cap at " + at + " and damage after it", badBlock, static_cast<int64_t>(cuts[i]) - 1);
    }
}

}  // namespace
