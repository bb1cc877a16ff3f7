// The package engine's only door to zlib and libdeflate: one inflate and one
// deflate stream of the RFC 1950 format, fed and drained by the caller's own
// buffers, and a whole-buffer decoder for a stream held in memory. The
// inflate stream checks the Adler-32 of what it decodes with libdeflate.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tvm::package {

enum class ZResult {
    Ok,     // progress made; call again with more input or more room
    End,    // the stream is complete (inflate: checksum verified)
    Error,  // damaged data; message() tells what zlib found
};

class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Starts a new stream, as a new Inflater would, keeping zlib's memory.
    void reset();
    // Decodes from [in, in + inLen) into out. Advances `in`, lowers `inLen`
    // by what was consumed, and sets `produced`.
    ZResult inflate(const unsigned char*& in, size_t& inLen, unsigned char* out, size_t outCap, size_t& produced);
    // True when zlib rejected the stream for its Adler-32 checksum.
    bool checksumFailed() const;
    std::string message() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Decodes the zlib stream [in, in + inLen) whole into [out, out + outCap)
// with libdeflate, several times faster than the inflate stream, when zlib
// would decode it to the same bytes: returns true and sets `produced`. It
// returns false, with `out` undefined, for any stream zlib might refuse or
// decode otherwise, for one that decodes to more than outCap bytes, and for
// one zlib decodes sooner (under 256 bytes, or, when the walk of the stream
// runs on the caller's thread, blocks before the last whose coded data
// makes less than five times its size): the caller then decodes it with an
// Inflater, whose answer is zlib's. Bytes after the end of the stream are
// ignored. One call runs at a time. Without onlyWhenFaster, only the streams
// zlib might decode otherwise, or to more than outCap bytes, are turned
// down (for tests).
bool InflateWhole(const unsigned char* in, size_t inLen, unsigned char* out, size_t outCap, size_t& produced,
                  bool onlyWhenFaster = true);

// InflateWhole in two steps, so that the caller's own work (creating the
// destination) runs beside the part of the decoding that can: made first, it
// starts the walk of a long stream on a thread of its own; decode() then
// gives InflateWhole's answer, once. The stream's bytes must stay as they
// are until decode() returns or the object is destroyed (which waits for
// the walk). One at a time, as InflateWhole.
class WholeStream {
public:
    WholeStream(const unsigned char* in, size_t inLen, bool onlyWhenFaster = true);
    ~WholeStream();
    WholeStream(const WholeStream&) = delete;
    WholeStream& operator=(const WholeStream&) = delete;

    bool decode(unsigned char* out, size_t outCap, size_t& produced);

private:
    enum class Walk { Refused, Inline, Beside };
    const unsigned char* in_;
    size_t inLen_;
    bool onlyWhenFaster_;
    Walk walk_ = Walk::Refused;
};

class Deflater {
public:
    // level 0 to 9; the window is always 32 KiB, so the stream begins with "x".
    explicit Deflater(int level);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Encodes from [in, in + inLen) into out; with `finish` the stream is
    // closed once all input is taken (End when the last byte is out).
    ZResult deflate(const unsigned char*& in, size_t& inLen, unsigned char* out, size_t outCap, size_t& produced,
                    bool finish);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace tvm::package
