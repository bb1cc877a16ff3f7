#include "package/decompress.h"

#include <cstring>

#include "package/zlib_stream.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace tvm::package {

namespace {

// The engine's buffers: one decompression runs at a time, on one thread.
// The source is read in larger pieces than the decoded data is handed over.
unsigned char g_input[64 * 1024];
unsigned char g_output[kDecompressBufferSize];
// The decoded pieces reach the destination file through a larger buffer, so
// that each does not cost a system call; what the file holds is the same.
unsigned char g_writeBehind[256 * 1024];

class WriteBehind {
public:
    explicit WriteBehind(win::File& f) : f_(f) {}
    void write(const unsigned char* data, size_t count) {
        if (len_ + count > sizeof g_writeBehind) flush();
        std::memcpy(g_writeBehind + len_, data, count);
        len_ += count;
    }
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

void DecompressFile(const std::string& sourcePath, const std::string& destPath, int64_t maxOutput) {
    win::File source;
    try {
        source = win::File(sourcePath, win::File::Mode::Read);
    } catch (const InOutError&) {
        throw FileOpenError::forPath(sourcePath);
    }
    win::File dest;
    try {
        dest = win::File(destPath, win::File::Mode::Create);
    } catch (const InOutError&) {
        throw FileCreateError::forPath(destPath);
    }
    // Declared last so that it is closed first, then the destination, then the source.
    Inflater z;

    WriteBehind out(dest);

    const unsigned char* next = g_input;
    size_t avail = 0;
    int64_t written = 0;
    bool sourceEnded = false;
    try {
        for (;;) {
            if (avail == 0 && !sourceEnded) {
                avail = source.read(g_input, sizeof g_input);
                next = g_input;
                sourceEnded = avail == 0;
            }
            size_t produced = 0;
            const ZResult r = z.inflate(next, avail, g_output, sizeof g_output, produced);
            if (maxOutput >= 0 && written + static_cast<int64_t>(produced) > maxOutput) {
                out.write(g_output, static_cast<size_t>(maxOutput - written));
                throw DecompressionError(kDamaged);
            }
            written += static_cast<int64_t>(produced);
            if (produced > 0) out.write(g_output, produced);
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

}  // namespace tvm::package
