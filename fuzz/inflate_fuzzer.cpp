// Differential target of the whole-buffer decoder: arbitrary bytes as one
// zlib stream, decoded by InflateWhole (libdeflate, behind its walk) and by
// zlib itself, the answer the engine keeps. Whenever InflateWhole takes a
// stream, zlib must decode it to its end, Adler-32 checked, to the same
// bytes; any other stream the engine leaves to zlib, so its bytes and its
// error are zlib's by construction.
//
// The first input byte picks the output cap (a catalogue's limit or the
// engine's whole-buffer size) and, in its high bit, whether the stream's
// trailer is first made right: the Adler-32 of what libdeflate decodes its
// deflate data to, written after that data, so that mutations of the blocks
// are not all stopped by the checksum. The rest is the stream. With
// INFLATE_FUZZ_REPORT set, a stream libdeflate alone accepts and zlib
// refuses is printed in hexadecimal: the corners the walk keeps from it.
#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "package/zlib_stream.h"

namespace {

constexpr size_t kMaxCap = 2 * 1024 * 1024;

// What zlib makes of the stream: at most `cap` + 1 bytes of it, in `bytes`.
struct ZlibAnswer {
    bool ended = false;
    const unsigned char* bytes = nullptr;
    size_t size = 0;
};

ZlibAnswer zlibDecode(const unsigned char* in, size_t len, size_t cap) {
    static std::vector<unsigned char> out(kMaxCap + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) std::abort();
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(len);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(cap + 1);
    int rc = Z_OK;
    while (rc == Z_OK && z.avail_out > 0) rc = inflate(&z, Z_NO_FLUSH);
    ZlibAnswer a{rc == Z_STREAM_END, out.data(), cap + 1 - z.avail_out};
    inflateEnd(&z);
    return a;
}

constexpr size_t kCaps[] = {0, 1, 100, 4096, 65536, kMaxCap};

void reportLibdeflateOnly(const unsigned char* in, size_t len, size_t cap, const ZlibAnswer& zlib) {
    static const bool report = std::getenv("INFLATE_FUZZ_REPORT") != nullptr;
    if (!report || zlib.ended || zlib.size > cap) return;
    static libdeflate_decompressor* const d = libdeflate_alloc_decompressor();
    static std::vector<unsigned char> out(kMaxCap);
    size_t used = 0, made = 0;
    if (libdeflate_zlib_decompress_ex(d, in, len, out.data(), cap, &used, &made) != LIBDEFLATE_SUCCESS) return;
    std::fprintf(stderr, "libdeflate only (%zu bytes, zlib stopped after %zu):", made, zlib.size);
    for (size_t i = 0; i < len; ++i) std::fprintf(stderr, " %02x", in[i]);
    std::fprintf(stderr, "\n");
}

}  // namespace

// The stream with its trailer made right, when libdeflate decodes its
// deflate data; else the stream as it is.
std::vector<unsigned char> withRightTrailer(const unsigned char* in, size_t len) {
    std::vector<unsigned char> s(in, in + len);
    if (len < 2) return s;
    static libdeflate_decompressor* const d = libdeflate_alloc_decompressor();
    static std::vector<unsigned char> out(kMaxCap);
    size_t used = 0, made = 0;
    if (libdeflate_deflate_decompress_ex(d, in + 2, len - 2, out.data(), out.size(), &used, &made) !=
        LIBDEFLATE_SUCCESS)
        return s;
    const uint32_t a = libdeflate_adler32(1, out.data(), made);
    s.resize(2 + used);
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<unsigned char>(a >> shift));
    return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t cap = kCaps[(data[0] & 0x7f) % (sizeof kCaps / sizeof kCaps[0])];
    std::vector<unsigned char> fixed;
    if (data[0] & 0x80) fixed = withRightTrailer(data + 1, size - 1);
    const unsigned char* in = data[0] & 0x80 ? fixed.data() : data + 1;
    const size_t len = data[0] & 0x80 ? fixed.size() : size - 1;

    static std::vector<unsigned char> whole(kMaxCap);
    size_t produced = 0;
    // Every stream the walk lets through, whatever the speed would advise.
    const bool taken = tvm::package::InflateWhole(in, len, whole.data(), cap, produced, false);
    const ZlibAnswer zlib = zlibDecode(in, len, cap);
    if (taken) {
        if (!zlib.ended) {
            std::fprintf(stderr, "InflateWhole took a stream zlib refuses or finds longer than %zu bytes\n", cap);
            std::abort();
        }
        if (produced != zlib.size || std::memcmp(whole.data(), zlib.bytes, produced) != 0) {
            std::fprintf(stderr, "InflateWhole made %zu bytes, zlib %zu other ones\n", produced, zlib.size);
            std::abort();
        }
    }
    reportLibdeflateOnly(in, len, cap, zlib);
    return 0;
}
