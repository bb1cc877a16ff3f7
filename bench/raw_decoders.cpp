// raw_decoders: the two decoders of the package engine on the member streams
// of a package, by packed size: the whole-buffer decoder (InflateWhole: the
// walk of the stream, then libdeflate; a long stream's walk on a thread
// beside libdeflate's decoding) against zlib's stream (Inflater), the
// answer for what InflateWhole turns down. Each stream is decoded in memory
// only, with no file around it; each size class is timed in rounds that run
// both decoders in turn, the one that goes first changing from round to
// round. Prints per class the streams, the median time a stream of each
// decoder and the median of the per-round ratios zlib / whole: under 1 zlib
// is the faster, the streams InflateWhole should leave to it (its kMinWhole).
//
//   raw_decoders PACKAGE [ROUNDS [BOUND...]]
//
// BOUNDs are the packed sizes that split the classes (default 128 192 256 384
// 512 1024 4096 16384). InflateWhole is asked without its speed judgement, so
// that every stream it can take is timed (a stream it turns down is counted
// apart and decoded by zlib on both sides).
//
// A benchmark (bench/corpus_bench.sh runs it with DECODERS=1), not a test.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/package_header.h"

#include "package/zlib_stream.h"

namespace {

using tvm::package::Inflater;
using tvm::package::InflateWhole;
using tvm::package::ZResult;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "raw_decoders: %s\n", what.c_str());
    std::exit(1);
}

struct Stream {
    const unsigned char* data;
    size_t size;
};

constexpr size_t kOut = size_t{2} << 20;  // the engine's whole-buffer size
unsigned char g_out[kOut];
size_t g_sink = 0;  // what was decoded, so that nothing is left out

void zlibDecode(const Stream& s) {
    Inflater z;
    const unsigned char* in = s.data;
    size_t avail = s.size;
    for (;;) {
        size_t produced = 0;
        const ZResult r = z.inflate(in, avail, g_out, 256 * 1024, produced);
        g_sink += produced;
        if (r != ZResult::Ok || (produced == 0 && avail == 0)) return;
    }
}

// One pass of a decoder over the streams; nanoseconds a stream.
double pass(const std::vector<Stream>& streams, bool whole) {
    const auto start = std::chrono::steady_clock::now();
    for (const Stream& s : streams) {
        size_t produced = 0;
        if (whole && InflateWhole(s.data, s.size, g_out, kOut, produced, false)) {
            g_sink += produced;
            continue;
        }
        zlibDecode(s);
    }
    const std::chrono::duration<double, std::nano> t = std::chrono::steady_clock::now() - start;
    return t.count() / static_cast<double>(streams.size());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: raw_decoders PACKAGE [ROUNDS [BOUND...]]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<size_t> bounds;
    for (int i = 3; i < argc; ++i) bounds.push_back(std::strtoull(argv[i], nullptr, 10));
    if (bounds.empty()) bounds = {128, 192, 256, 384, 512, 1024, 4096, 16384};

    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(std::string(argv[1]) + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) die(std::string(argv[1]) + ": empty or unreadable");
    const auto size = static_cast<size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) die(std::string("mmap: ") + std::strerror(errno));
    const auto* pkg = static_cast<const unsigned char*>(map);

    size_t digits = 0;
    int64_t catalogueEnd = 0;
    if (!tvm::bench::readPackageHeader(pkg, size, digits, catalogueEnd)) die("not a package");
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<unsigned char> text(size_t{16} << 20);
    size_t textLen = 0;
    if (!d || libdeflate_zlib_decompress(d, pkg + digits, static_cast<size_t>(catalogueEnd) - digits, text.data(),
                                         text.size(), &textLen) != LIBDEFLATE_SUCCESS)
        die("damaged catalogue");
    libdeflate_free_decompressor(d);

    // "*PATH#SIZE#DATE#ATTR#...": each member's stream, in its class.
    std::vector<std::vector<Stream>> classes(bounds.size() + 1);
    auto at = static_cast<size_t>(catalogueEnd);
    size_t field = 0;
    for (size_t i = 1; i < textLen;) {
        const auto* hash = static_cast<const unsigned char*>(std::memchr(text.data() + i, '#', textLen - i));
        if (!hash) break;
        const auto end = static_cast<size_t>(hash - text.data());
        if (field % 4 == 1) {
            const std::string packed(reinterpret_cast<const char*>(text.data() + i), end - i);
            if (packed.empty()) break;
            const auto n = static_cast<size_t>(std::strtoull(packed.c_str(), nullptr, 10));
            if (n > size - at) die("package cut short");
            const size_t c = static_cast<size_t>(std::upper_bound(bounds.begin(), bounds.end(), n) - bounds.begin());
            classes[c].push_back({pkg + at, n});
            at += n;
        }
        ++field;
        i = end + 1;
    }

    std::printf("%-15s %8s %9s %14s %14s %s\n", "packed bytes", "streams", "refused", "whole ns", "zlib ns",
                "zlib / whole (lowest-highest)");
    for (size_t c = 0; c < classes.size(); ++c) {
        const std::vector<Stream>& streams = classes[c];
        if (streams.empty()) continue;
        size_t refused = 0;
        for (const Stream& s : streams) {
            size_t produced = 0;
            refused += !InflateWhole(s.data, s.size, g_out, kOut, produced, false);
        }
        std::vector<double> whole, zlib, ratio;
        pass(streams, true);  // not counted: the caches settling
        for (int r = 0; r < rounds; ++r) {
            const bool wholeFirst = r % 2 == 0;
            const double first = pass(streams, wholeFirst);
            const double second = pass(streams, !wholeFirst);
            whole.push_back(wholeFirst ? first : second);
            zlib.push_back(wholeFirst ? second : first);
            ratio.push_back(zlib.back() / whole.back());
        }
        const std::string from = c == 0 ? "0" : std::to_string(bounds[c - 1]);
        const std::string to = c == bounds.size() ? "" : std::to_string(bounds[c]);
        std::printf("%-15s %8zu %9zu %14.0f %14.0f %.2f (%.2f-%.2f)\n", (from + "-" + to).c_str(), streams.size(),
                    refused, median(whole), median(zlib), median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                    *std::max_element(ratio.begin(), ratio.end()));
    }
    ::munmap(map, size);
    ::close(fd);
    return g_sink == 0 ? 1 : 0;
}
