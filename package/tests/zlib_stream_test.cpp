// The inflate stream reads the zlib header and trailer itself and checks the
// Adler-32 with libdeflate; what it reports must be what zlib's own wrapped
// inflate reports, call after call, on good and damaged streams alike.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "package/tests/package_support.h"
#include "package/zlib_stream.h"

using namespace tvm::package;
using namespace tvm::package::testing;

namespace {

// What one decoding told, call by call, and where it ended.
struct Run {
    std::vector<std::string> calls;  // "result consumed produced" for each call
    std::string output;
    std::string end;  // "end", "error: <message>[ checksum]" or "stalled"
    size_t left = 0;  // input bytes not taken when it ended
    bool operator==(const Run&) const = default;
};

// Feeds `stream` in pieces of the sizes drawn from `pieces` (cycled), with
// `room` bytes of output room a call.
template <class Decode>
Run drive(const std::string& stream, const std::vector<size_t>& pieces, size_t room, Decode decode) {
    Run run;
    std::vector<unsigned char> out(room);
    size_t offered = 0, piece = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(stream.data());
    const unsigned char* next = data;
    size_t avail = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        if (avail == 0 && offered < stream.size()) {
            avail = std::min(pieces[piece++ % pieces.size()], stream.size() - offered);
            next = data + offered;
            offered += avail;
        }
        const size_t before = avail;
        size_t produced = 0;
        const std::string result = decode(next, avail, out.data(), out.size(), produced);
        run.calls.push_back(result + " " + std::to_string(before - avail) + " " + std::to_string(produced));
        run.output.append(reinterpret_cast<const char*>(out.data()), produced);
        if (result != "ok") {
            run.end = result;
            break;
        }
        if (produced == 0 && avail == 0 && offered == stream.size()) {
            run.end = "stalled";
            break;
        }
    }
    run.left = avail + (stream.size() - offered);
    return run;
}

Run ours(const std::string& stream, const std::vector<size_t>& pieces, size_t room, Inflater& z) {
    return drive(stream, pieces, room,
                 [&](const unsigned char*& in, size_t& inLen, unsigned char* out, size_t cap, size_t& produced) {
                     switch (z.inflate(in, inLen, out, cap, produced)) {
                         case ZResult::Ok: return std::string("ok");
                         case ZResult::End: return std::string("end");
                         case ZResult::Error: return "error: " + z.message() + (z.checksumFailed() ? " checksum" : "");
                     }
                     return std::string("?");
                 });
}

Run ours(const std::string& stream, const std::vector<size_t>& pieces, size_t room) {
    Inflater z;
    return ours(stream, pieces, room, z);
}

// zlib's own inflate of a zlib stream, read the way the engine read it
// before: Z_OK and Z_BUF_ERROR go on, anything else but the end is an error.
Run zlibs(const std::string& stream, const std::vector<size_t>& pieces, size_t room) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, MAX_WBITS), Z_OK);
    Run run = drive(stream, pieces, room,
                    [&](const unsigned char*& in, size_t& inLen, unsigned char* out, size_t cap, size_t& produced) {
                        z.next_in = const_cast<Bytef*>(in);
                        z.avail_in = static_cast<uInt>(inLen);
                        z.next_out = out;
                        z.avail_out = static_cast<uInt>(cap);
                        const int rc = ::inflate(&z, Z_NO_FLUSH);
                        const size_t used = inLen - z.avail_in;
                        in += used;
                        inLen -= used;
                        produced = cap - z.avail_out;
                        if (rc == Z_STREAM_END) return std::string("end");
                        if (rc == Z_OK || rc == Z_BUF_ERROR) return std::string("ok");
                        const std::string msg = z.msg ? z.msg : "zlib error";
                        return "error: " + msg + (msg == "incorrect data check" ? " checksum" : "");
                    });
    inflateEnd(&z);
    return run;
}

void expectSame(const std::string& stream, const std::vector<size_t>& pieces, size_t room) {
    const Run want = zlibs(stream, pieces, room);
    const Run got = ours(stream, pieces, room);
    EXPECT_EQ(got.end, want.end);
    EXPECT_EQ(got.left, want.left);
    EXPECT_TRUE(got.output == want.output)
        << "outputs of " << got.output.size() << " and " << want.output.size() << " bytes differ";
    EXPECT_EQ(got.calls, want.calls);
}

// A stream made by zlib with the given window (9 to 15 bits) and level.
std::string deflated(const std::string& content, int windowBits, int level = 6) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(content.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The header's two bytes with CMF `cmf` and the flags' check bits made right.
std::string header(unsigned cmf, unsigned flags) {
    const unsigned flg = flags & 0xe0;
    const unsigned fcheck = (31 - (cmf * 256 + flg) % 31) % 31;
    return {static_cast<char>(cmf), static_cast<char>(flg | fcheck)};
}

const std::string kText = std::string(3000, 'a') + noise(9000, 3) + "fin de texte";

TEST(Inflater, ReportsWhatZlibReportsOnCraftedStreams) {
    const std::string good = zlibOf(kText);
    const std::string body = good.substr(2, good.size() - 6);
    std::string badCheck = good;
    badCheck.back() ^= 1;
    std::string badFcheck = good;
    badFcheck[1] ^= 1;
    // Matches 2,000 bytes back, under a header that gives a window of 512.
    const std::string far = zlibOf(noise(2000, 7) + noise(2000, 7));
    std::string damagedBody = good;
    damagedBody[good.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string stream;
    };
    const Case cases[] = {
        {"whole stream", good},
        {"empty content", zlibOf("")},
        {"stored blocks", zlibOf(noise(100000, 5), 0)},
        {"bytes after the stream", good + "suite"},
        {"window of 512 bytes", deflated(kText, 9)},
        {"window of 16 KiB", deflated(kText, 14)},
        {"header check wrong", badFcheck},
        {"method not deflate", header(0x77, 0) + body},
        {"window of 64 KiB", header(0x88, 0) + body},
        {"reaching back past the window its header gives", header(0x18, 0) + far.substr(2)},
        {"preset dictionary", header(0x78, 0x20) + "\x01\x02\x03\x04" + body},
        {"preset dictionary, its id cut", header(0x78, 0x20) + "\x01\x02"},
        {"checksum wrong", badCheck},
        {"body damaged", damagedBody},
        {"nothing", ""},
        {"one byte of header", good.substr(0, 1)},
        {"header alone", good.substr(0, 2)},
        {"cut in the body", good.substr(0, good.size() / 2)},
        {"no trailer", good.substr(0, good.size() - 4)},
        {"two bytes of trailer", good.substr(0, good.size() - 2)},
    };
    // Whole input at once, then byte by byte, then pieces that cut the
    // header and the trailer; plenty of room, then little.
    const std::vector<std::vector<size_t>> feeds = {{1u << 20}, {1}, {1, 3, 700, 2, 5}};
    for (const Case& c : cases) {
        for (const auto& pieces : feeds) {
            for (size_t room : {size_t{1} << 18, size_t{300}}) {
                SCOPED_TRACE(std::string(c.name) + ", first piece " + std::to_string(pieces[0]) + ", room " +
                             std::to_string(room));
                expectSame(c.stream, pieces, room);
            }
        }
    }
    // The checks the engine and tvmpack rely on, said outright.
    EXPECT_EQ(ours(good, {1u << 20}, 1 << 18).output, kText);
    EXPECT_EQ(ours(badCheck, {1u << 20}, 1 << 18).end, "error: incorrect data check checksum");
    EXPECT_EQ(ours(header(0x88, 0) + body, {7}, 64).end, "error: invalid window size");
    EXPECT_EQ(ours(good + "suite", {1u << 20}, 1 << 18).left, 5u);
}

TEST(Inflater, ReportsWhatZlibReportsOnDamagedStreams) {
    // Streams of several kinds of content with a few bytes changed, or cut,
    // fed in pieces of drawn sizes.
    const std::string contents[] = {kText, noise(70000, 11), std::string(50000, 'z') + "x", zlibOf(kText) + kText};
    std::mt19937 rng(20261217);
    for (int round = 0; round < 400; ++round) {
        const std::string& content = contents[round % std::size(contents)];
        std::string stream = zlibOf(content, round % 10);
        const int damage = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int i = 0; i < damage; ++i) {
            // Most changes fall in the header and trailer, where this code reads.
            const size_t n = stream.size();
            const size_t at = std::uniform_int_distribution<int>(0, 2)(rng) == 0
                                  ? std::uniform_int_distribution<size_t>(0, n - 1)(rng)
                                  : (std::uniform_int_distribution<int>(0, 1)(rng)
                                         ? std::uniform_int_distribution<size_t>(0, 2)(rng)
                                         : n - 1 - std::uniform_int_distribution<size_t>(0, 4)(rng));
            stream[at] = static_cast<char>(stream[at] ^ (1 << std::uniform_int_distribution<int>(0, 7)(rng)));
        }
        if (round % 5 == 4) stream.resize(std::uniform_int_distribution<size_t>(0, stream.size())(rng));
        std::vector<size_t> pieces;
        for (int i = 0; i < 6; ++i) pieces.push_back(std::uniform_int_distribution<size_t>(1, 5000)(rng));
        const size_t room = std::uniform_int_distribution<size_t>(1, 70000)(rng);
        SCOPED_TRACE("round " + std::to_string(round));
        expectSame(stream, pieces, room);
        if (HasFailure()) break;
    }
}

// One Inflater, reset after each stream however that ended (at its end, on
// an error, or left midway), decodes the next one as a new Inflater does:
// the engine keeps one for all its decompressions.
TEST(Inflater, ResetStartsAfresh) {
    const std::string good = zlibOf(kText);
    std::string badCheck = good;
    badCheck.back() ^= 1;
    std::string damaged = good;
    damaged[good.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string stream;
    };
    const Case before[] = {
        {"a whole stream", good},
        {"checksum wrong", badCheck},
        {"body damaged", damaged},
        {"preset dictionary", header(0x78, 0x20) + "\x01\x02\x03\x04"},
        {"left in the header", good.substr(0, 1)},
        {"left in the body", good.substr(0, good.size() / 2)},
        {"left in the trailer", good.substr(0, good.size() - 2)},
        {"stored blocks", zlibOf(noise(100000, 5), 0)},
    };
    const auto want = zlibs(good, {700}, 300);
    Inflater z;
    for (const Case& c : before) {
        SCOPED_TRACE(c.name);
        ours(c.stream, {1u << 20}, 1 << 18, z);
        z.reset();
        EXPECT_FALSE(z.checksumFailed());
        EXPECT_EQ(z.message(), "");
        EXPECT_EQ(ours(good, {700}, 300, z), want);
        z.reset();
        EXPECT_EQ(ours(badCheck, {1u << 20}, 1 << 18, z).end, "error: incorrect data check checksum");
        z.reset();
    }
}

}  // namespace
