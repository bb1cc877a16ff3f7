#include "package/decompress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "package/zlib_stream.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace tvm::package {

namespace {

// The engine's buffers: one decompression runs at a time, on one thread.
// The source is read in larger pieces than the decoded data is handed over.
unsigned char g_input[64 * 1024];
// The decoded data is made straight into a large buffer and reaches the
// destination file when the buffer is full. zlib decodes the same bytes
// whatever room it is given, and stops at the same byte on damage, so the
// destination ends as it would with pieces of kDecompressBufferSize bytes;
// with more room zlib takes its fast path and the file is written in large
// pieces.
unsigned char g_writeBehind[256 * 1024];
// Less room than this left: the buffer is written out first.
constexpr size_t kMinRoom = 32 * 1024;
// A stream held in memory that decodes to at most this many bytes is decoded
// whole into it (InflateWhole), then written in pieces of the write-behind
// buffer's size; a larger one streams through zlib. Its pages are touched
// only as far as the largest such member reaches.
constexpr size_t kWholeSize = 2 * 1024 * 1024;
unsigned char g_whole[kWholeSize];

class WriteBehind {
public:
    explicit WriteBehind(win::File& f) : f_(f) {}
    // Where the next decoded bytes go, and how many fit there.
    unsigned char* room(size_t& size) {
        if (sizeof g_writeBehind - len_ < kMinRoom) flush();
        size = sizeof g_writeBehind - len_;
        return g_writeBehind + len_;
    }
    // The first `count` bytes of the room are kept.
    void keep(size_t count) { len_ += count; }
    void flush() {
        const size_t n = len_;
        len_ = 0;
        if (n > 0) f_.write(g_writeBehind, n);
    }

private:
    win::File& f_;
    size_t len_ = 0;
};

const char* const kDamaged =
    "Erreur de d\xE9"
    "compression : donn\xE9"
    "es endommag\xE9"
    "es";
const char* const kTruncated =
    "Erreur de d\xE9"
    "compression : donn\xE9"
    "es incompl\xE8"
    "tes";

}  // namespace

namespace {

// Where the stream comes from: the source file, or the caller's memory.
struct StreamInput {
    win::File* file = nullptr;
    const unsigned char* data = nullptr;
    size_t size = 0;
};

win::File createDestination(const std::string& destPath) {
    try {
        return win::File(destPath, win::File::Mode::Create);
    } catch (const InOutError&) {
        throw FileCreateError::forPath(destPath);
    }
}

// Decodes a stream held in memory whole, when InflateWhole takes it: the
// destination then ends as zlib would leave it.
bool decodeWhole(WholeStream* whole, win::File& dest, int64_t maxOutput) {
    if (!whole) return false;
    size_t cap = kWholeSize;
    if (maxOutput >= 0 && static_cast<uint64_t>(maxOutput) < cap) cap = static_cast<size_t>(maxOutput);
    size_t produced = 0;
    if (!whole->decode(g_whole, cap, produced)) return false;
    for (size_t at = 0; at < produced; at += sizeof g_writeBehind)
        dest.write(g_whole + at, std::min(sizeof g_writeBehind, produced - at));
    return true;
}

// `whole`: the stream held in memory, begun before its destination was made.
void decode(StreamInput input, win::File& dest, int64_t maxOutput, WholeStream* whole = nullptr) {
    if (decodeWhole(whole, dest, maxOutput)) return;
    // One stream for every decompression, started afresh for each: most
    // members are small, and zlib's state and window would otherwise be
    // allocated and freed again for each of them.
    static Inflater z;
    z.reset();

    WriteBehind out(dest);

    const unsigned char* next = input.data;
    size_t avail = input.size;
    int64_t written = 0;
    bool sourceEnded = input.file == nullptr;
    try {
        for (;;) {
            if (avail == 0 && !sourceEnded) {
                avail = input.file->read(g_input, sizeof g_input);
                next = g_input;
                sourceEnded = avail == 0;
            }
            size_t room = 0;
            unsigned char* at = out.room(room);
            size_t produced = 0;
            const ZResult r = z.inflate(next, avail, at, room, produced);
            if (maxOutput >= 0 && written + static_cast<int64_t>(produced) > maxOutput) {
                out.keep(static_cast<size_t>(maxOutput - written));
                throw DecompressionError(kDamaged);
            }
            written += static_cast<int64_t>(produced);
            out.keep(produced);
            if (r == ZResult::End) break;
            if (r == ZResult::Error) throw DecompressionError(kDamaged);
            // The source is spent and zlib still waits for the rest of its stream.
            if (produced == 0 && avail == 0 && sourceEnded) throw DecompressionError(kTruncated);
        }
    } catch (...) {
        // The destination keeps what was decoded; a failure to write it is
        // what the caller hears of, as it came first.
        out.flush();
        throw;
    }
    out.flush();
}

}  // namespace

void DecompressFile(const std::string& sourcePath, const std::string& destPath, int64_t maxOutput) {
    win::File source;
    try {
        source = win::File(sourcePath, win::File::Mode::Read);
    } catch (const InOutError&) {
        throw FileOpenError::forPath(sourcePath);
    }
    win::File dest = createDestination(destPath);
    decode(StreamInput{&source, nullptr, 0}, dest, maxOutput);
}

void DecompressFile(win::File& source, win::FileAt& dest, int64_t maxOutput) {
    win::File out;
    try {
        out = dest.create();
    } catch (const InOutError&) {
        throw FileCreateError::forPath(dest.path());
    }
    decode(StreamInput{&source, nullptr, 0}, out, maxOutput);
}

// The walk of a long stream runs while its destination is made.
void DecompressBytes(const unsigned char* stream, size_t size, const std::string& destPath, int64_t maxOutput) {
    WholeStream whole(stream, size);
    win::File dest = createDestination(destPath);
    decode(StreamInput{nullptr, stream, size}, dest, maxOutput, &whole);
}

void DecompressBytes(const unsigned char* stream, size_t size, win::FileAt& dest, int64_t maxOutput) {
    WholeStream whole(stream, size);
    win::File out;
    try {
        out = dest.create();
    } catch (const InOutError&) {
        throw FileCreateError::forPath(dest.path());
    }
    decode(StreamInput{nullptr, stream, size}, out, maxOutput, &whole);
}

}  // namespace tvm::package
