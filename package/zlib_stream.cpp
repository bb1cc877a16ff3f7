#include "package/zlib_stream.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <libdeflate.h>
#include <zlib.h>

namespace tvm::package {

namespace {

// zlib counts in uInt; the callers' buffers are small, but stay safe.
uInt clampLen(size_t n) { return n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n); }

// One call of zlib's `step` (inflate or deflate) from [in, in + inLen) into
// out: `in` and `inLen` move past what it took, `produced` is what it made.
int runStep(z_stream& z, int (*step)(z_streamp, int), int flush, const unsigned char*& in, size_t& inLen,
            unsigned char* out, size_t outCap, size_t& produced) {
    const uInt inAvail = clampLen(inLen);
    const uInt outAvail = clampLen(outCap);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = inAvail;
    z.next_out = out;
    z.avail_out = outAvail;
    const int rc = step(&z, flush);
    const size_t used = inAvail - z.avail_in;
    in += used;
    inLen -= used;
    produced = outAvail - z.avail_out;
    return rc;
}

}  // namespace

// The stream's two-byte header and four-byte trailer are read here and the
// deflate data between them is left to zlib as a raw stream: its Adler-32
// is then computed by libdeflate, several times faster than zlib's own,
// which took nearly a third of an expansion's instructions. The header is
// judged and the trailer compared as zlib judges and compares them, with
// its messages, and as many bytes are taken from the input in each call.
struct Inflater::State {
    enum class Phase { Header, DictId, Body, Trailer, Done };
    z_stream z{};
    Phase phase = Phase::Header;
    unsigned char held[4]{};  // header, dictionary id or trailer bytes so far
    unsigned heldCount = 0;
    uint32_t check = 1;  // Adler-32 of the output so far
    bool badCheck = false;
    std::string msg;

    // Takes bytes from the input into `held` until it has `want` of them.
    bool gather(const unsigned char*& in, size_t& inLen, unsigned want) {
        while (heldCount < want && inLen > 0) {
            held[heldCount++] = *in++;
            --inLen;
        }
        return heldCount == want;
    }
    ZResult fail(const char* message) {
        msg = message;
        return ZResult::Error;
    }
};

Inflater::Inflater() : s_(std::make_unique<State>()) {
    // windowBits -15: the deflate data alone, with a window of 32 KiB.
    if (inflateInit2(&s_->z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

Inflater::~Inflater() { inflateEnd(&s_->z); }

void Inflater::reset() {
    State& st = *s_;
    if (inflateReset(&st.z) != Z_OK) throw std::bad_alloc();
    st.phase = State::Phase::Header;
    st.heldCount = 0;
    st.check = 1;
    st.badCheck = false;
    st.msg.clear();
}

ZResult Inflater::inflate(const unsigned char*& in, size_t& inLen, unsigned char* out, size_t outCap,
                          size_t& produced) {
    State& st = *s_;
    produced = 0;
    using Phase = State::Phase;
    if (st.phase == Phase::Header) {
        if (!st.gather(in, inLen, 2)) return ZResult::Ok;
        const unsigned cmf = st.held[0], flg = st.held[1];
        if ((cmf * 256 + flg) % 31 != 0) return st.fail("incorrect header check");
        if ((cmf & 0x0f) != Z_DEFLATED) return st.fail("unknown compression method");
        if ((cmf >> 4) + 8 > MAX_WBITS) return st.fail("invalid window size");
        st.heldCount = 0;
        st.phase = (flg & 0x20) ? Phase::DictId : Phase::Body;
    }
    if (st.phase == Phase::DictId) {
        // A preset dictionary is never given: zlib asks for one, without a message.
        if (!st.gather(in, inLen, 4)) return ZResult::Ok;
        return st.fail("zlib error");
    }
    if (st.phase == Phase::Body) {
        const int rc = runStep(st.z, ::inflate, Z_NO_FLUSH, in, inLen, out, outCap, produced);
        if (produced > 0) st.check = static_cast<uint32_t>(libdeflate_adler32(st.check, out, produced));
        switch (rc) {
            case Z_STREAM_END: st.phase = Phase::Trailer; break;
            case Z_OK:
            case Z_BUF_ERROR:  // no progress possible now: the caller brings more input
                return ZResult::Ok;
            default: return st.fail(st.z.msg ? st.z.msg : "zlib error");
        }
    }
    if (st.phase == Phase::Trailer) {
        if (!st.gather(in, inLen, 4)) return ZResult::Ok;
        const uint32_t stored =
            uint32_t{st.held[0]} << 24 | uint32_t{st.held[1]} << 16 | uint32_t{st.held[2]} << 8 | uint32_t{st.held[3]};
        if (stored != st.check) {
            st.badCheck = true;
            return st.fail("incorrect data check");
        }
        st.phase = Phase::Done;
    }
    return ZResult::End;
}

bool Inflater::checksumFailed() const { return s_->badCheck; }

std::string Inflater::message() const { return s_->msg; }

namespace {

// libdeflate decodes some streams zlib refuses: it takes the length symbols
// 286 and 287 and the distance symbols 30 and 31 as real ones, more than 286
// length or 30 distance codes, a repeat past the last code length, and
// incomplete codes (their missing codewords decoded as another symbol). A
// stream is given to it only once this walk over its deflate data finds
// none of these. The walk is stricter than zlib (it turns down every
// incomplete code, which zlib's own encoder never makes): a stream it turns
// down goes to zlib, so that is only slower.
//
// All of these but the fixed code's four symbols are in a dynamic block's
// header; once a header has none of them, every codeword of the block is
// one of its real symbols, which both decoders read alike. What else zlib
// refuses (a distance too far back, data cut short, output beyond the room
// given, a stored block's length, a wrong checksum) libdeflate refuses
// alike, so the walk need not look for it. It only has to find where each
// block begins: it reads the symbols of every block but the last, passing
// over those of a dynamic block a look-up at a time, and of a last block
// that is dynamic (most members are one such block) the header alone.
class DeflateWalk {
public:
    DeflateWalk(const unsigned char* in, size_t len, bool onlyWhenFaster)
        : start_(in), p_(in), end_(in + len), onlyWhenFaster_(onlyWhenFaster) {}

    // True when the deflate data holds nothing that libdeflate reads
    // otherwise than zlib, and nothing zlib refuses that libdeflate would not
    // refuse too (with onlyWhenFaster, also when the stream is one libdeflate
    // decodes sooner than zlib as far as the walk can tell).
    bool run();

private:
    static constexpr unsigned kFastBits = 12;
    static constexpr unsigned kMaxBits = 15;
    // A complete canonical code: codewords of up to kFastBits bits decode by
    // one look-up (symbol << 4 | length), longer ones (entry 0) bit by bit.
    struct Code {
        unsigned mask;  // the look-up's bits: up to the longest codeword, at most kFastBits
        uint16_t fast[1u << kFastBits];
        // For a dynamic block's distances, built by buildGroups: the bits a
        // distance takes, its codeword's and its extra bits; 0 for a longer
        // codeword.
        uint16_t group[1u << kFastBits];
        // For its lengths, built by buildRuns: each look-up passes over as
        // many whole symbols as its bits hold (literals, matches with their
        // distances and extra bits), the last match's distance extra bits
        // possibly beyond them. Bits 0-5 the bits to take; kRunDistance: a
        // length's codeword and extra bits are the last taken, its distance
        // follows; kRunEnd: the end of the block is; from bit 8 the output
        // the symbols make (a match counted at its shortest). 0: the first
        // codeword is longer than the look-up.
        uint32_t run[1u << kFastBits];
        uint16_t count[kMaxBits + 1];
        uint16_t symbol[288];
    };
    static constexpr unsigned kRunDistance = 1u << 6;
    static constexpr unsigned kRunEnd = 1u << 7;
    static void buildGroups(Code& c);
    static void buildRuns(Code& lengths, const Code& distances);
    unsigned longDistance(const Code& c);
    static bool build(Code& c, const uint8_t* lens, unsigned n);
    // A code that build() takes: complete, not over-subscribed.
    static bool complete(const uint8_t* lens, unsigned n, uint16_t* count = nullptr);
    static const Code& fixedLengths();
    static const Code& fixedDistances();

    // At least 56 bits held after it (see refillNearEnd).
    bool refill() {
        if (end_ - p_ < 8) return refillNearEnd();
        uint64_t w = 0;
        std::memcpy(&w, p_, sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        bits_ |= w << count_;
        p_ += (63 - count_) >> 3;
        count_ |= 56;
        return true;
    }
    bool refillNearEnd();
    unsigned take(unsigned n) {
        const auto v = static_cast<unsigned>(bits_ & ((uint64_t{1} << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return v;
    }
    // At least kMaxBits bits are held.
    unsigned decode(const Code& c) {
        const unsigned e = c.fast[bits_ & c.mask];
        if (e == 0) return decodeLong(c);
        take(e & 15);
        return e >> 4;
    }
    unsigned decodeLong(const Code& c);
    bool stored(size_t& out);
    bool codeLengths(Code& precode, uint8_t* lens, unsigned& nlen, unsigned& ndist);
    bool dynamic(Code& lengths, Code& distances);
    bool dynamicHeader(Code& precode);
    bool codes(const Code& lengths, const Code& distances, size_t& out);
    template <bool kJudge>
    bool runs(const Code& lengths, const Code& distances, size_t& out);
    bool poorRatio(size_t out) const;
    // Before each look-up of a block's symbols: every kJudgeEvery of them,
    // whether the stream is still worth decoding whole; then 48 bits at hand
    // (a length, its extra bits, a distance and its extra bits). False: the
    // walk stops.
    bool ready(unsigned& judge, size_t out);

    const unsigned char* start_;
    const unsigned char* p_;
    const unsigned char* end_;
    const bool onlyWhenFaster_;
    uint64_t bits_ = 0;   // held bits, the next one lowest
    unsigned count_ = 0;  // how many of them are the stream's
    size_t over_ = 0;     // zero bytes held past the end of the data
    // Bytes of data and of output of the stored blocks so far, both the same.
    size_t stored_ = 0;
};

// Past the end of the data zero bytes are held; more than the holder's 8 of
// them means one was used: the data is cut short.
bool DeflateWalk::refillNearEnd() {
    while (count_ <= 56) {
        uint64_t b = 0;
        if (p_ < end_) {
            b = *p_++;
        } else {
            ++over_;
        }
        bits_ |= b << count_;
        count_ += 8;
    }
    return over_ <= 8;
}

unsigned DeflateWalk::decodeLong(const Code& c) {
    unsigned code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        code |= static_cast<unsigned>(bits_ >> (len - 1)) & 1;
        const unsigned n = c.count[len];
        if (code < first + n) {
            take(len);
            return c.symbol[index + (code - first)];
        }
        index += n;
        first = (first + n) << 1;
        code <<= 1;
    }
    return 0xffff;  // not reached: the code is complete
}

bool DeflateWalk::complete(const uint8_t* lens, unsigned n, uint16_t* count) {
    uint16_t own[kMaxBits + 1];
    if (!count) count = own;
    std::memset(count, 0, sizeof own);
    for (unsigned s = 0; s < n; ++s) ++count[lens[s]];
    count[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - count[len];
        if (left < 0) return false;  // over-subscribed
    }
    return left == 0;  // else incomplete
}

bool DeflateWalk::build(Code& c, const uint8_t* lens, unsigned n) {
    if (!complete(lens, n, c.count)) return false;
    unsigned longest = kMaxBits;
    while (c.count[longest] == 0) --longest;
    const unsigned bits = longest < kFastBits ? longest : kFastBits;
    c.mask = (1u << bits) - 1;
    uint16_t offs[kMaxBits + 2]{};
    uint16_t next[kMaxBits + 1]{};
    unsigned code = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        offs[len + 1] = static_cast<uint16_t>(offs[len] + c.count[len]);
        code = (code + c.count[len - 1]) << 1;
        next[len] = static_cast<uint16_t>(code);
    }
    std::memset(c.fast, 0, sizeof c.fast[0] << bits);
    for (unsigned s = 0; s < n; ++s) {
        const unsigned len = lens[s];
        if (len == 0) continue;
        c.symbol[offs[len]++] = static_cast<uint16_t>(s);
        const unsigned cw = next[len]++;
        if (len > bits) continue;
        unsigned rev = 0;
        for (unsigned i = 0; i < len; ++i) rev |= ((cw >> i) & 1) << (len - 1 - i);
        for (unsigned i = rev; i <= c.mask; i += 1u << len) c.fast[i] = static_cast<uint16_t>(s << 4 | len);
    }
    return true;
}

const DeflateWalk::Code& DeflateWalk::fixedLengths() {
    static const std::unique_ptr<Code> code = [] {
        uint8_t lens[288];
        std::memset(lens, 8, 144);
        std::memset(lens + 144, 9, 112);
        std::memset(lens + 256, 7, 24);
        std::memset(lens + 280, 8, 8);
        auto c = std::make_unique<Code>();
        build(*c, lens, 288);
        return c;
    }();
    return *code;
}

const DeflateWalk::Code& DeflateWalk::fixedDistances() {
    static const std::unique_ptr<Code> code = [] {
        uint8_t lens[32];
        std::memset(lens, 5, 32);
        auto c = std::make_unique<Code>();
        build(*c, lens, 32);
        return c;
    }();
    return *code;
}

bool DeflateWalk::stored(size_t& out) {
    take(count_ & 7);
    // The next byte, in the data (held bits are whole bytes now).
    const size_t total = static_cast<size_t>(end_ - start_);
    const size_t held = count_ / 8;
    const size_t pos = static_cast<size_t>(p_ - start_) + over_;
    if (held > pos) return false;
    size_t at = pos - held;
    if (at > total || total - at < 4) return false;
    const unsigned len = start_[at] | unsigned{start_[at + 1]} << 8;
    const unsigned nlen = start_[at + 2] | unsigned{start_[at + 3]} << 8;
    if (len != (~nlen & 0xffff)) return false;
    at += 4;
    if (total - at < len) return false;
    out += len;
    stored_ += len;
    p_ = start_ + at + len;
    bits_ = 0;
    count_ = 0;
    over_ = 0;
    return true;
}

// A dynamic block's header up to its code lengths, `lens` (nlen + ndist of
// them), decoded with `precode`.
bool DeflateWalk::codeLengths(Code& precode, uint8_t* lens, unsigned& nlen, unsigned& ndist) {
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    if (count_ < 14 && !refill()) return false;
    nlen = take(5) + 257;
    ndist = take(5) + 1;
    const unsigned ncode = take(4) + 4;
    if (nlen > 286 || ndist > 30) return false;
    uint8_t pre[19]{};
    for (unsigned i = 0; i < ncode; ++i) {
        if (count_ < 3 && !refill()) return false;
        pre[kOrder[i]] = static_cast<uint8_t>(take(3));
    }
    if (!build(precode, pre, 19)) return false;
    unsigned have = 0;
    while (have < nlen + ndist) {
        if (count_ < 32 && !refill()) return false;
        const unsigned sym = decode(precode);
        if (sym > 18) return false;
        if (sym < 16) {
            lens[have++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat = 0;
        if (sym == 16) {
            if (have == 0) return false;
            value = lens[have - 1];
            repeat = 3 + take(2);
        } else if (sym == 17) {
            repeat = 3 + take(3);
        } else {
            repeat = 11 + take(7);
        }
        if (repeat > nlen + ndist - have) return false;
        std::memset(lens + have, value, repeat);
        have += repeat;
    }
    return lens[256] != 0;
}

bool DeflateWalk::dynamic(Code& lengths, Code& distances) {
    uint8_t lens[286 + 30];
    unsigned nlen = 0, ndist = 0;
    // The distances' table is free until they are built.
    if (!codeLengths(distances, lens, nlen, ndist) || !build(lengths, lens, nlen) ||
        !build(distances, lens + nlen, ndist))
        return false;
    buildGroups(distances);
    buildRuns(lengths, distances);
    return true;
}

// The header of a dynamic block, its codes judged as build() judges them
// but not built.
bool DeflateWalk::dynamicHeader(Code& precode) {
    uint8_t lens[286 + 30];
    unsigned nlen = 0, ndist = 0;
    return codeLengths(precode, lens, nlen, ndist) && complete(lens, nlen) && complete(lens + nlen, ndist);
}

constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The walk costs about what libdeflate's decoding does for each symbol, zlib
// less for each byte a match makes: coded data that makes less than
// kMinRatio times its size is left to zlib, which then decodes it sooner.
// Judged every kJudgeEvery look-ups once kJudgeAfter bytes are read: the
// literals that begin most files do not tell yet.
constexpr size_t kMinRatio = 5;
constexpr size_t kJudgeAfter = 4096;
constexpr unsigned kJudgeEvery = 256;

// Too little output for the coded data read so far (stored blocks aside).
bool DeflateWalk::poorRatio(size_t out) const {
    const size_t read = static_cast<size_t>(p_ - start_) - count_ / 8 - stored_;
    return read >= kJudgeAfter && out - stored_ < kMinRatio * read;
}

inline bool DeflateWalk::ready(unsigned& judge, size_t out) {
    if (onlyWhenFaster_ && --judge == 0) {
        judge = kJudgeEvery;
        if (poorRatio(out)) return false;
    }
    return count_ >= 48 || refill();
}

void DeflateWalk::buildGroups(Code& c) {
    const unsigned size = c.mask + 1;
    for (unsigned i = 0; i < size; ++i) {
        const unsigned e = c.fast[i];
        c.group[i] = static_cast<uint16_t>(e == 0 ? 0 : (e & 15) + kDistExtra[e >> 4]);
    }
}

void DeflateWalk::buildRuns(Code& lengths, const Code& distances) {
    const unsigned size = lengths.mask + 1;
    const unsigned bits = static_cast<unsigned>(std::countr_one(lengths.mask));
    for (unsigned i = 0; i < size; ++i) {
        unsigned used = 0, made = 0, flags = 0;
        // A codeword is read only when its bits are all in the index: a
        // shorter look-up finds no other, the code being prefix-free.
        while (used < bits) {
            const unsigned e = lengths.fast[(i >> used) & lengths.mask];
            if (e == 0 || used + (e & 15) > bits) break;
            const unsigned sym = e >> 4;
            if (sym < 256) {
                used += e & 15;
                ++made;
                continue;
            }
            if (sym == 256) {
                used += e & 15;
                flags = kRunEnd;
                break;
            }
            const unsigned index = sym - 257;
            const unsigned afterLength = used + (e & 15) + kLenExtra[index];
            made += kLenBase[index];
            const unsigned d = afterLength < bits ? distances.fast[(i >> afterLength) & distances.mask] : 0;
            if (d == 0 || afterLength + (d & 15) > bits) {
                used = afterLength;
                flags = kRunDistance;
                break;
            }
            used = afterLength + (d & 15) + kDistExtra[d >> 4];
        }
        lengths.run[i] = used == 0 ? 0 : made << 8 | flags | used;
    }
}

// A distance's codeword longer than the look-up, decoded: the bits left to
// take are its extra bits.
unsigned DeflateWalk::longDistance(const Code& c) { return kDistExtra[decodeLong(c)]; }

// The symbols of a dynamic block that is not the last, as many a look-up as
// its bits hold: they only need to be passed over, and the output is counted
// only for the judge.
template <bool kJudge>
bool DeflateWalk::runs(const Code& lengths, const Code& distances, size_t& out) {
    unsigned judge = kJudgeEvery;
    // At least kFastBits bits are held at each look-up, so that it need not
    // wait for the refill after it, which gives the rest of the turn's bits:
    // 48 at most (a length, its extra bits, a distance and its extra bits).
    if (!refill()) return false;
    for (;;) {
        if constexpr (kJudge) {
            if (--judge == 0) {
                judge = kJudgeEvery;
                if (poorRatio(out)) return false;
            }
        }
        unsigned r = lengths.run[bits_ & lengths.mask];
        if (!refill()) return false;
        if (r == 0) {
            // A codeword longer than the look-up first: one symbol.
            const unsigned sym = decodeLong(lengths);
            if (sym < 256) {
                ++out;
                continue;
            }
            if (sym == 256) return true;
            r = kRunDistance | kLenBase[sym - 257] << 8 | kLenExtra[sym - 257];
        }
        take(r & 63);
        out += r >> 8;
        if (r & kRunEnd) return true;
        if (r & kRunDistance) {
            if (!refill()) return false;
            const unsigned d = distances.group[bits_ & distances.mask];
            take(d != 0 ? d : longDistance(distances));
        }
    }
}

// The symbols of a fixed block, whose code has two length and two distance
// symbols zlib refuses.
bool DeflateWalk::codes(const Code& lengths, const Code& distances, size_t& out) {
    unsigned judge = kJudgeEvery;
    for (;;) {
        if (!ready(judge, out)) return false;
        const unsigned sym = decode(lengths);
        if (sym < 256) {
            ++out;
            continue;
        }
        if (sym == 256) return true;
        if (sym > 285) return false;
        const unsigned len = kLenBase[sym - 257] + take(kLenExtra[sym - 257]);
        const unsigned d = decode(distances);
        if (d > 29) return false;
        take(kDistExtra[d]);
        out += len;
    }
}

bool DeflateWalk::run() {
    size_t out = 0;
    // The tables of a dynamic block, built afresh for each: one walk runs at a
    // time, and a stream of a few bytes should not pay for their allocation.
    static Code tables[2];
    bool last = false;
    do {
        if (count_ < 3 && !refill()) return false;
        last = take(1) != 0;
        const unsigned type = take(2);
        bool ok = false;
        if (type == 0) {
            ok = stored(out);
        } else if (type == 1) {
            ok = codes(fixedLengths(), fixedDistances(), out);
        } else if (type == 2) {
            // Of a last dynamic block the header alone.
            if (last) return dynamicHeader(tables[0]);
            ok = dynamic(tables[0], tables[1]) &&
                 (onlyWhenFaster_ ? runs<true>(tables[0], tables[1], out) : runs<false>(tables[0], tables[1], out));
        }
        if (!ok) return false;
    } while (!last);
    // No held zero byte was used.
    return over_ * 8 <= count_;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The walk of a stream of several coded blocks costs about what libdeflate's
// decoding of it does: it runs on a thread of its own, started once, while
// libdeflate decodes the same bytes, and the two answers are taken together.
// Beside the decoding the walk's cost is hidden, so it does not judge
// whether zlib would be faster.
class WalkBeside {
public:
    // The worker, started on first use; nullptr when no thread can be
    // started, and in the child of a fork (where the thread is not).
    static WalkBeside* get() {
        static WalkBeside* const worker = start();
        return worker && !g_forked.load(std::memory_order_relaxed) ? worker : nullptr;
    }
    // Starts the walk of [in, in + len); the bytes stay as they are until
    // answer().
    void post(const unsigned char* in, size_t len) {
        in_ = in;
        len_ = len;
        state_.store(kPosted, std::memory_order_release);
        state_.notify_one();
    }
    // Waits for the walk: its answer, as DeflateWalk::run gives it.
    bool answer() {
        for (unsigned s; (s = state_.load(std::memory_order_acquire)) != kDone;) state_.wait(s);
        state_.store(kIdle, std::memory_order_relaxed);
        return answer_;
    }

private:
    static constexpr unsigned kIdle = 0, kPosted = 1, kDone = 2;
    static inline std::atomic<bool> g_forked{false};

    static WalkBeside* start() {
        auto* w = new WalkBeside;
        // The thread takes no signal: they stay the program's.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        bool started = true;
        try {
            std::thread([w] { w->loop(); }).detach();
        } catch (const std::system_error&) {
            started = false;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (!started) {
            delete w;
            return nullptr;
        }
        pthread_atfork(nullptr, nullptr, [] { g_forked.store(true, std::memory_order_relaxed); });
        return w;  // kept to the end of the process, as its thread
    }
    [[noreturn]] void loop() {
        for (;;) {
            for (unsigned s; (s = state_.load(std::memory_order_acquire)) != kPosted;) state_.wait(s);
            answer_ = DeflateWalk(in_, len_, false).run();
            state_.store(kDone, std::memory_order_release);
            state_.notify_one();
        }
    }

    std::atomic<unsigned> state_{kIdle};
    const unsigned char* in_ = nullptr;
    size_t len_ = 0;
    bool answer_ = false;
};

// Streams of at least this many bytes of deflate data are walked beside
// their decoding when their first block is coded and not the last: the
// hand-over costs some microseconds, a stored block's walk nearly nothing,
// and a single block's walk reads its header alone.
constexpr size_t kBesideMin = 16 * 1024;

bool walkBeside(const unsigned char* data, size_t len) {
    return len >= kBesideMin && (data[0] & 1) == 0 && (data[0] >> 1 & 3) != 0;
}

}  // namespace

WholeStream::WholeStream(const unsigned char* in, size_t inLen, bool onlyWhenFaster)
    : in_(in), inLen_(inLen), onlyWhenFaster_(onlyWhenFaster) {
    // A stream of less than kMinWhole bytes costs zlib less than libdeflate
    // and the walk of its header together, libdeflate's tables being the
    // larger to build. On the members of the small and tiny corpora of
    // bench/corpus_bench.sh (bench/raw_decoders.cpp), zlib took 0.68-0.80x
    // of their time under 192 bytes, 0.93x from 192 to 256 bytes, 1.05-1.13x
    // from 256 to 384 and 1.4-2.6x above.
    constexpr size_t kMinWhole = 256;
    if (inLen < 2 || (onlyWhenFaster && inLen < kMinWhole)) return;
    // The header as the inflate stream judges it; a preset dictionary is left to it.
    const unsigned cmf = in[0], flg = in[1];
    if ((cmf * 256 + flg) % 31 != 0 || (cmf & 0x0f) != Z_DEFLATED || (cmf >> 4) + 8 > MAX_WBITS || (flg & 0x20)) return;
    walk_ = Walk::Inline;
    if (walkBeside(in + 2, inLen - 2)) {
        if (WalkBeside* const beside = WalkBeside::get()) {
            beside->post(in + 2, inLen - 2);
            walk_ = Walk::Beside;
        }
    }
}

WholeStream::~WholeStream() {
    if (walk_ == Walk::Beside) WalkBeside::get()->answer();
}

bool WholeStream::decode(unsigned char* out, size_t outCap, size_t& produced) {
    static const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    const Walk walk = walk_;
    walk_ = Walk::Refused;  // one answer
    if (walk == Walk::Refused) return false;
    if (walk == Walk::Inline && !DeflateWalk(in_ + 2, inLen_ - 2, onlyWhenFaster_).run()) return false;
    size_t used = 0, made = 0;
    // libdeflate checks the Adler-32 trailer, and that it is there, and turns
    // down a stream that would make more than outCap bytes.
    const bool decoded = decompressor && libdeflate_zlib_decompress_ex(decompressor.get(), in_, inLen_, out, outCap,
                                                                       &used, &made) == LIBDEFLATE_SUCCESS;
    // The walk's answer is awaited even when libdeflate refused: the caller's
    // bytes are the walk's until then.
    if (walk == Walk::Beside && !WalkBeside::get()->answer()) return false;
    if (!decoded) return false;
    produced = made;
    return true;
}

bool InflateWhole(const unsigned char* in, size_t inLen, unsigned char* out, size_t outCap, size_t& produced,
                  bool onlyWhenFaster) {
    return WholeStream(in, inLen, onlyWhenFaster).decode(out, outCap, produced);
}

struct Deflater::State {
    z_stream z{};
};

Deflater::Deflater(int level) : s_(std::make_unique<State>()) {
    if (level < 0 || level > 9) throw std::invalid_argument("compression level must be 0 to 9");
    if (deflateInit2(&s_->z, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
}

Deflater::~Deflater() { deflateEnd(&s_->z); }

ZResult Deflater::deflate(const unsigned char*& in, size_t& inLen, unsigned char* out, size_t outCap, size_t& produced,
                          bool finish) {
    const bool last = finish && clampLen(inLen) == inLen;
    const int rc = runStep(s_->z, ::deflate, last ? Z_FINISH : Z_NO_FLUSH, in, inLen, out, outCap, produced);
    if (rc == Z_STREAM_END) return ZResult::End;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return ZResult::Ok;
    return ZResult::Error;
}

}  // namespace tvm::package
