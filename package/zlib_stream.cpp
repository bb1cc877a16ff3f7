#include "package/zlib_stream.h"

#include <cstdint>
#include <new>
#include <stdexcept>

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
