// The whole-buffer decoder (libdeflate behind a walk of the stream) and
// zlib's streaming path must leave the same destination and raise the same
// error on every stream: a stream held in memory takes the first when it
// can, one read from a file always the second.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "package/decompress.h"
#include "package/tests/package_support.h"
#include "package/zlib_stream.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/temp_world.h"

using namespace tvm;
using namespace tvm::package;
using namespace tvm::package::testing;

namespace {

constexpr size_t kWhole = 2 * 1024 * 1024;  // the largest output decoded whole

// Deflate bits, first bit lowest, for streams no encoder makes.
class Bits {
public:
    void put(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) bit((value >> i) & 1);
    }
    // A Huffman codeword: its first bit is its highest.
    void code(uint32_t codeword, unsigned n) {
        for (unsigned i = n; i-- > 0;) bit((codeword >> i) & 1);
    }
    // The zlib stream of these bits, its trailer the Adler-32 of `content`.
    std::string zlib(const std::string& content) const { return "\x78\x9c" + raw() + trailer(content); }
    // The bits alone, the last byte filled with zeros.
    std::string raw() const { return used_ > 0 ? bytes_ + static_cast<char>(last_) : bytes_; }
    static std::string trailer(const std::string& content) {
        const uLong a = adler32(1, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
        std::string s;
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((a >> shift) & 0xff);
        return s;
    }

private:
    void bit(unsigned b) {
        last_ |= static_cast<unsigned char>(b << used_);
        if (++used_ == 8) {
            bytes_ += static_cast<char>(last_);
            last_ = 0;
            used_ = 0;
        }
    }
    std::string bytes_;
    unsigned char last_ = 0;
    unsigned used_ = 0;
};

// A dynamic block of "aaa" and its end: 'a' and the end of block have the
// literal codes; `nlen` and `ndist` codes are sent, of which the distance
// lengths `distLens` (1 or 2 of them, the rest 0).
// Its precode: 8 in 1 bit, 1 in 2, 2 in 3, 0 and 18 in 4.
void putDynamicAaa(Bits& b, bool last, unsigned nlen, unsigned aLen, unsigned endLen, std::vector<unsigned> distLens,
                   unsigned ndist) {
    b.put(last ? 1 : 0, 1);
    b.put(2, 2);
    b.put(nlen - 257, 5);
    b.put(ndist - 1, 5);
    b.put(18 - 4, 4);
    // Order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
    const unsigned pre[18] = {0, 0, 4, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2};
    for (unsigned l : pre) b.put(l, 3);
    auto length = [&](unsigned l) {
        if (l == 0) b.code(0b1110, 4);
        if (l == 1) b.code(0b10, 2);
        if (l == 2) b.code(0b110, 3);
    };
    auto zeros = [&](unsigned n) {
        while (n >= 11) {
            const unsigned run = n > 138 ? 138 : n;
            b.code(0b1111, 4);
            b.put(run - 11, 7);
            n -= run;
        }
        while (n-- > 0) length(0);
    };
    zeros(97);
    length(aLen);
    zeros(256 - 98);
    length(endLen);
    zeros(nlen - 257);
    for (unsigned i = 0; i < ndist; ++i) length(i < distLens.size() ? distLens[i] : 0);
    // 'a' is the first codeword of its length, the end of block the next.
    for (int i = 0; i < 3; ++i) b.code(0, aLen);
    b.code(aLen == endLen ? 1 : 0b10, endLen);
}

// That block as the last one.
std::string dynamicAaa(unsigned nlen, unsigned aLen, unsigned endLen, std::vector<unsigned> distLens, unsigned ndist) {
    Bits b;
    putDynamicAaa(b, true, nlen, aLen, endLen, distLens, ndist);
    return b.zlib("aaa");
}

// That block before a last, fixed one of one 'a': a dynamic block whose
// symbols the walk reads.
std::string dynamicAaaThenA(unsigned nlen, unsigned aLen, unsigned endLen, std::vector<unsigned> distLens,
                            unsigned ndist) {
    Bits b;
    putDynamicAaa(b, false, nlen, aLen, endLen, distLens, ndist);
    b.put(1, 1);
    b.put(1, 2);
    b.code(0x30 + 'a', 8);
    b.code(0, 7);
    return b.zlib("aaaa");
}

// A final fixed block: 'a', then length symbol `lengthSym` (257 to 279, or
// 280 and up without extra bits) at distance symbol `distSym`, then the end
// of block; the trailer for `content`.
void putFixedMatch(Bits& b, unsigned lengthSym, unsigned distSym) {
    b.put(1, 1);
    b.put(1, 2);
    b.code(0x30 + 'a', 8);
    if (lengthSym < 280) {
        b.code(lengthSym - 256, 7);
    } else {
        b.code(0xc0 + (lengthSym - 280), 8);
    }
    b.code(distSym, 5);
    b.code(0, 7);
}

std::string fixedMatch(unsigned lengthSym, unsigned distSym, const std::string& content) {
    Bits b;
    putFixedMatch(b, lengthSym, distSym);
    return b.zlib(content);
}

// The dynamic block of "aaa" made by hand, not last, then that fixed match.
std::string dynamicAaaThenMatch(unsigned lengthSym, const std::string& content) {
    Bits b;
    putDynamicAaa(b, false, 257, 1, 1, {1, 1}, 2);
    putFixedMatch(b, lengthSym, 0);
    return b.zlib(content);
}

// zlib's stream reads `in` next, and writes into the whole of `out`.
void feed(z_stream& z, const std::string& in) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
}
void drainInto(z_stream& z, std::string& out) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
}

std::string fixedOf(const std::string& content) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_FIXED), Z_OK);
    std::string out(content.size() + 1024, '\0');
    feed(z, content);
    drainInto(z, out);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// `first` in dynamic blocks, then `then` in fixed ones, the last of them.
std::string dynamicThenFixed(const std::string& first, const std::string& then) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    std::string out(first.size() + then.size() + 1024, '\0');
    feed(z, first);
    drainInto(z, out);
    EXPECT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
    EXPECT_EQ(deflateParams(&z, 6, Z_FIXED), Z_OK);
    feed(z, then);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Bytes of 32 values, each half as frequent as the one before: a code with
// codewords longer than the walk's first look-up, in several blocks once
// long enough.
std::string skewed(size_t n) {
    std::string s(n, '\0');
    unsigned seed = 7;
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('A' + std::countr_zero(seed | 0x80000000u));
    }
    return s;
}

// `first` as zlib codes it (level 6), in blocks none of which is the last,
// ended on a byte; then a last block made by hand: the dynamic one of
// "aaa" with `nlen` length codes.
std::string thenDynamicAaa(const std::string& first, unsigned nlen) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    std::string out(first.size() + first.size() / 8 + 1024, '\0');
    feed(z, first);
    drainInto(z, out);
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    Bits b;
    putDynamicAaa(b, true, nlen, 1, 1, {1, 1}, 2);
    return out + b.raw() + Bits::trailer(first + "aaa");
}

// Words from a short list: most symbols matches, a few literals.
std::string words(size_t n) {
    static const char* const kWords[] = {"poste ", "ecole ", "reseau ", "classe ", "eleve ", "\r\n", "0123 ", "= "};
    std::string s;
    unsigned seed = 11;
    while (s.size() < n) {
        seed = seed * 1103515245u + 12345u;
        s += kWords[(seed >> 16) % 8];
    }
    return s;
}

// A dynamic block of the codes `litLens` (257 to 286 lengths) and
// `distLens`, their lengths sent through a precode giving each of 0 to 15
// four bits; then `symbols` in it (literals, or a length symbol with its
// extra bits and a distance symbol with its own), and the end of block.
// `content` gets what they make.
struct Symbol {
    unsigned sym;
    unsigned lengthExtra = 0, dist = 0, distExtra = 0;
};
void putBlock(Bits& b, bool last, const std::vector<unsigned>& litLens, const std::vector<unsigned>& distLens,
              const std::vector<Symbol>& symbols, std::string& content) {
    static constexpr unsigned kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr unsigned kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr unsigned kDistBase[16] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193};
    static constexpr unsigned kDistExtra[16] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    // Canonical codewords.
    auto codewords = [](const std::vector<unsigned>& lens) {
        std::vector<uint32_t> cw(lens.size());
        uint32_t code = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            for (size_t s = 0; s < lens.size(); ++s)
                if (lens[s] == len) cw[s] = code++;
            code <<= 1;
        }
        return cw;
    };
    b.put(last ? 1 : 0, 1);
    b.put(2, 2);
    b.put(static_cast<uint32_t>(litLens.size() - 257), 5);
    b.put(static_cast<uint32_t>(distLens.size() - 1), 5);
    b.put(19 - 4, 4);
    for (unsigned i = 0; i < 19; ++i) b.put(i < 3 ? 0 : 4, 3);  // 16, 17, 18 unused
    for (unsigned l : litLens) b.code(l, 4);
    for (unsigned l : distLens) b.code(l, 4);
    const std::vector<uint32_t> lit = codewords(litLens), dist = codewords(distLens);
    for (const Symbol& s : symbols) {
        b.code(lit[s.sym], litLens[s.sym]);
        if (s.sym < 256) {
            content += static_cast<char>(s.sym);
            continue;
        }
        const unsigned i = s.sym - 257;
        b.put(s.lengthExtra, kLenExtra[i]);
        b.code(dist[s.dist], distLens[s.dist]);
        b.put(s.distExtra, kDistExtra[s.dist]);
        const size_t from = content.size() - (kDistBase[s.dist] + s.distExtra);
        for (unsigned n = 0; n < kLenBase[i] + s.lengthExtra; ++n) content += content[from + n];
    }
    b.code(lit[256], litLens[256]);
}

// A block before the last whose codes have codewords of up to 15 bits, the
// longest for literals, lengths with extra bits and distances, each used.
std::string longCodewordsThen(unsigned nlen) {
    std::vector<unsigned> lit(286, 0), dist(16, 0);
    const unsigned halving[][2] = {{'a', 1},  {256, 2},  {284, 3},  {265, 4},  {285, 5},  {'b', 6},
                                   {'c', 7},  {'d', 8},  {'e', 9},  {'f', 10}, {'g', 11}, {'h', 12},
                                   {'i', 13}, {270, 14}, {'j', 15}, {280, 15}};
    for (const auto& [sym, len] : halving) lit[sym] = len;
    for (unsigned d = 0; d < 16; ++d) dist[d] = d < 14 ? d + 1 : 15;
    std::vector<Symbol> symbols(300, Symbol{'a'});
    for (unsigned c = 'b'; c <= 'j'; ++c) symbols.push_back({c});
    symbols.insert(symbols.end(), {{280, 9, 15, 40},
                                   {270, 3, 14, 63},
                                   {'j'},
                                   {284, 30, 13, 31},
                                   {265, 1, 0, 0},
                                   {280, 15, 14, 0},
                                   {285, 0, 15, 63},
                                   {'i'}});
    Bits b;
    std::string content;
    putBlock(b, false, lit, dist, symbols, content);
    putDynamicAaa(b, true, nlen, 1, 1, {1, 1}, 2);
    return b.zlib(content + "aaa");
}

// What zlib itself makes of a stream: the bytes before it stops, and
// whether it reached the end.
struct Answer {
    std::string bytes;
    std::string end;  // "ok" or the error the engine raises
    bool operator==(const Answer&) const = default;
};

Answer zlibAnswer(const std::string& stream) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    std::string out(8 * 1024 * 1024, '\0');
    feed(z, stream);
    drainInto(z, out);
    const int rc = inflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return {out, rc == Z_STREAM_END ? "ok" : rc == Z_BUF_ERROR ? "incompl" : "endommag"};
}

// The destination and the error of one path.
template <class Decompress>
Answer engineAnswer(Decompress decompress) {
    Answer a{"", "ok"};
    try {
        decompress();
    } catch (const DecompressionError& e) {
        const std::string what = e.what();
        a.end = what.find("incompl") != std::string::npos ? "incompl" : "endommag";
    }
    a.bytes = win::ReadFileBytes("C:\\out.bin").value_or("<missing>");
    return a;
}

// Whether the walk lets the stream through to libdeflate (onlyWhenFaster:
// and the engine would).
bool whole(const std::string& stream, size_t cap = kWhole, bool onlyWhenFaster = false) {
    std::vector<unsigned char> out(cap + 1);
    size_t produced = 0;
    return InflateWhole(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), out.data(), cap, produced,
                        onlyWhenFaster);
}

std::string repeated(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// Letters drawn at random: coded data making less than twice its size.
// Of 64 values, few of them repeat a run of three: each a symbol.
std::string letters(size_t n, unsigned values = 26) {
    std::string s = noise(n, 5);
    for (char& c : s) c = static_cast<char>('a' + static_cast<unsigned char>(c) % values);
    return s;
}

bool libdeflateAlone(const std::string& stream) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<unsigned char> out(kWhole);
    size_t used = 0, made = 0;
    const bool ok = libdeflate_zlib_decompress_ex(d, stream.data(), stream.size(), out.data(), out.size(), &used,
                                                  &made) == LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(d);
    return ok;
}

TEST(WholeInflate, BothPathsLeaveWhatZlibLeaves) {
    test::TempWorld w;
    const std::string text = std::string(100000, 'a') + "fin";
    const std::string good = zlibOf(noise(20000, 3) + text);
    const std::string blocks = zlibOf(skewed(300000));
    std::string badCheck = good;
    badCheck.back() ^= 1;
    struct Case {
        const char* name;
        std::string stream;
        bool taken;  // let through by the walk
        bool zlibTakes = taken;
    };
    const Case cases[] = {
        {"text", zlibOf(text, 9), true},
        {"stored noise", zlibOf(noise(70000), 0), true},
        {"nothing", zlibOf(""), true},
        {"fixed blocks", fixedOf("abcabcabc, abcabcabc: " + text.substr(0, 5000)), true},
        {"bytes after the stream", zlibOf("abc") + "garbage after", true},
        {"a dynamic block made by hand", dynamicAaa(257, 1, 1, {1, 1}, 2), true},
        {"the same block before another", dynamicAaaThenA(257, 1, 1, {1, 1}, 2), true},
        {"the same block before a match", dynamicAaaThenMatch(257, "aaaa" + std::string(3, 'a')), true},
        {"several dynamic blocks, codewords of up to 15 bits", blocks, true},
        {"several dynamic blocks cut short", blocks.substr(0, blocks.size() / 2), false},
        {"dynamic blocks, then fixed ones", dynamicThenFixed(skewed(100000), text.substr(0, 20000)), true},
        {"exactly the size decoded whole", zlibOf(std::string(kWhole, 'w')), true},
        {"one byte more", zlibOf(std::string(kWhole + 1, 'w')), false, true},
        {"truncated", good.substr(0, good.size() / 2), false},
        {"trailer cut short", good.substr(0, good.size() - 2), false},
        {"bad Adler-32", badCheck, false},
        {"one byte", "\x78", false},
        {"bad block type", std::string("\x78\x9c\x07", 3), false},
        {"bad header", "\x78\x9d" + good.substr(2), false},
        {"preset dictionary", "\x78\xbb" + good.substr(2), false},
        {"a match made by hand", fixedMatch(257, 0, "aaaa"), true},
        {"distance too far back", fixedMatch(257, 1, "aaaa"), false},
        // zlib takes a distance code of one codeword, unused; the walk leaves
        // every incomplete code to zlib.
        {"incomplete distance code", dynamicAaa(257, 1, 1, {1}, 1), false, true},
        {"incomplete literal code", dynamicAaa(257, 2, 2, {1, 1}, 2), false},
        {"incomplete literal code, not in the last block", dynamicAaaThenA(257, 2, 2, {1, 1}, 2), false},
        {"incomplete distance code, not in the last block", dynamicAaaThenA(257, 1, 1, {1}, 1), false, true},
        {"over-subscribed distance code", dynamicAaa(257, 1, 1, {1, 1, 1}, 3), false},
        {"length symbol 286", fixedMatch(286, 0, std::string(259, 'a')), false},
        {"287 length codes", dynamicAaa(287, 1, 1, {1, 1}, 2), false},
        {"31 distance codes", dynamicAaa(257, 1, 1, {1, 1}, 31), false},
        {"287 length codes, not in the last block", dynamicAaaThenA(287, 1, 1, {1, 1}, 2), false},
        {"31 distance codes, not in the last block", dynamicAaaThenA(257, 1, 1, {1, 1}, 31), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whole(c.stream), c.taken);
        const Answer zlib = zlibAnswer(c.stream);
        EXPECT_EQ(zlib.end == "ok", c.zlibTakes);
        const Answer inMemory = engineAnswer([&] {
            DecompressBytes(reinterpret_cast<const unsigned char*>(c.stream.data()), c.stream.size(), "C:\\out.bin");
        });
        ASSERT_TRUE(win::WriteFileBytes("C:\\in.z", c.stream));
        const Answer streamed = engineAnswer([] { DecompressFile("C:\\in.z", "C:\\out.bin"); });
        EXPECT_EQ(inMemory, zlib);
        EXPECT_EQ(streamed, zlib);
    }
}

// libdeflate alone decodes these to their end, checksum and all, where zlib
// stops with an error: the walk must keep them from it.
TEST(WholeInflate, StreamsOnlyLibdeflateTakesGoToZlib) {
    struct Case {
        const char* name;
        std::string stream;
    };
    const Case cases[] = {
        {"length symbol 286 (as 258)", fixedMatch(286, 0, std::string(259, 'a'))},
        {"length symbol 287 (as 258)", fixedMatch(287, 0, std::string(259, 'a'))},
        {"287 length codes", dynamicAaa(287, 1, 1, {1, 1}, 2)},
        {"31 distance codes", dynamicAaa(257, 1, 1, {1, 1}, 31)},
        {"287 length codes, not in the last block", dynamicAaaThenA(287, 1, 1, {1, 1}, 2)},
        {"length symbol 286 after a dynamic block", dynamicAaaThenMatch(286, "aaaa" + std::string(258, 'a'))},
        {"31 distance codes, not in the last block", dynamicAaaThenA(257, 1, 1, {1, 1}, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(libdeflateAlone(c.stream));
        EXPECT_NE(zlibAnswer(c.stream).end, "ok");
        EXPECT_FALSE(whole(c.stream));
    }
}

// The walk passes over the symbols of every block before the last to find
// where the next begins: whatever the data, it must reach the last block's
// header, and refuse it when only libdeflate would take it.
TEST(WholeInflate, WalkReachesTheLastBlock) {
    struct Case {
        const char* name;
        std::string first;
    };
    const Case cases[] = {
        {"words", words(300000)},
        {"few words, walked on the caller's thread", words(8000)},
        {"codewords of up to 15 bits", skewed(300000)},
        {"random letters", letters(100000)},
        {"matches of 258 bytes", std::string(300000, 'm') + noise(3000) + std::string(300000, 'n')},
        {"matches from 32 KiB back", repeated(noise(32000, 4), 8)},
        {"stored noise", noise(100000, 6)},
        {"nothing", ""},
    };
    {
        SCOPED_TRACE("codewords of 15 bits everywhere, made by hand");
        EXPECT_EQ(zlibAnswer(longCodewordsThen(257)).end, "ok");
        EXPECT_TRUE(whole(longCodewordsThen(257)));
        EXPECT_TRUE(libdeflateAlone(longCodewordsThen(287)));
        EXPECT_FALSE(whole(longCodewordsThen(287)));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string good = thenDynamicAaa(c.first, 257);
        const std::string bad = thenDynamicAaa(c.first, 287);
        EXPECT_EQ(zlibAnswer(good), (Answer{c.first + "aaa", "ok"}));
        EXPECT_TRUE(whole(good));
        EXPECT_TRUE(libdeflateAlone(bad));
        EXPECT_NE(zlibAnswer(bad).end, "ok");
        EXPECT_FALSE(whole(bad));
    }
}

// The walk of a long stream runs while its destination is made: when that
// fails, the next stream is still judged by its own walk.
TEST(WholeInflate, DestinationThatCannotBeMadeLeavesTheNextStreamItsOwnWalk) {
    test::TempWorld w;
    const std::string good = thenDynamicAaa(words(300000), 257);
    const std::string bad = thenDynamicAaa(words(300000), 287);
    for (int i = 0; i < 3; ++i) {
        EXPECT_THROW(DecompressBytes(reinterpret_cast<const unsigned char*>(good.data()), good.size(),
                                     "C:\\no\\such\\folder\\out.bin"),
                     FileCreateError);
        const Answer a = engineAnswer(
            [&] { DecompressBytes(reinterpret_cast<const unsigned char*>(bad.data()), bad.size(), "C:\\out.bin"); });
        EXPECT_EQ(a, zlibAnswer(bad));
    }
}

// Streams zlib decodes sooner than the walk and libdeflate together go to
// zlib in the engine, though the walk would let them through; a long one
// whose walk runs beside libdeflate's decoding costs libdeflate's alone.
TEST(WholeInflate, OnlyWhenFaster) {
    struct Case {
        const char* name;
        std::string stream;
        bool taken;
    };
    const Case cases[] = {
        {"a short stream", zlibOf(std::string(3000, 'a')), false},
        {"random letters, two blocks", zlibOf(letters(18000, 64)), false},
        {"random letters, walked beside", zlibOf(letters(100000)), true},
        {"a short stream of many bytes", zlibOf(std::string(100000, 'a')), false},
        {"a block of noise repeated", zlibOf(repeated(noise(2000), 50)), true},
        {"stored noise", zlibOf(noise(70000), 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(whole(c.stream));
        EXPECT_EQ(whole(c.stream, kWhole, true), c.taken);
    }
}

// A catalogue's cap: a stream that decodes past it is left to zlib, which
// stops the destination there.
TEST(WholeInflate, OutputCapIsKept) {
    test::TempWorld w;
    // One dynamic block; several, with a fixed one last.
    const std::string contents[] = {std::string(101, 'c'), skewed(100000) + std::string(1000, 'c')};
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.size());
        const std::string stream = content.size() > 1000
                                       ? dynamicThenFixed(content.substr(0, 100000), content.substr(100000))
                                       : zlibOf(content);
        EXPECT_TRUE(whole(stream, content.size()));
        EXPECT_FALSE(whole(stream, content.size() - 1));
        EXPECT_THROW(DecompressBytes(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(),
                                     "C:\\out.bin", static_cast<int64_t>(content.size() - 1)),
                     DecompressionError);
        EXPECT_EQ(win::ReadFileBytes("C:\\out.bin"), content.substr(0, content.size() - 1));
    }
}

}  // namespace
