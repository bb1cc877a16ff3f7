#include "package/zlib_stream.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include <zlib.h>

namespace tvm::package {

namespace {

// zlib counts in uInt; the callers' buffers are small, but stay safe.
uInt clampLen(size_t n) { return n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n); }

}  // namespace

struct Inflater::State {
    z_stream z{};
    bool badCheck = false;
    std::string msg;
};

Inflater::Inflater() : s_(std::make_unique<State>()) {
    // windowBits 15: a zlib stream (RFC 1950) only, no gzip or raw deflate.
    if (inflateInit2(&s_->z, MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

Inflater::~Inflater() { inflateEnd(&s_->z); }

ZResult Inflater::inflate(const unsigned char*& in, size_t& inLen, unsigned char* out, size_t outCap,
                          size_t& produced) {
    z_stream& z = s_->z;
    const uInt inAvail = clampLen(inLen);
    const uInt outAvail = clampLen(outCap);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = inAvail;
    z.next_out = out;
    z.avail_out = outAvail;
    const int rc = ::inflate(&z, Z_NO_FLUSH);
    const size_t used = inAvail - z.avail_in;
    in += used;
    inLen -= used;
    produced = outAvail - z.avail_out;
    switch (rc) {
        case Z_STREAM_END: return ZResult::End;
        case Z_OK:
        case Z_BUF_ERROR:  // no progress possible now: the caller brings more input
            return ZResult::Ok;
        default:
            s_->msg = z.msg ? z.msg : "zlib error";
            s_->badCheck = rc == Z_DATA_ERROR && z.msg && std::strcmp(z.msg, "incorrect data check") == 0;
            return ZResult::Error;
    }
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
    z_stream& z = s_->z;
    const uInt inAvail = clampLen(inLen);
    const uInt outAvail = clampLen(outCap);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = inAvail;
    z.next_out = out;
    z.avail_out = outAvail;
    const bool last = finish && inAvail == inLen;
    const int rc = ::deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    const size_t used = inAvail - z.avail_in;
    in += used;
    inLen -= used;
    produced = outAvail - z.avail_out;
    if (rc == Z_STREAM_END) return ZResult::End;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return ZResult::Ok;
    return ZResult::Error;
}

}  // namespace tvm::package
