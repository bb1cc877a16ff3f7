// Single-file decompression: a file holding one zlib stream into the plain file.
#pragma once

#include <cstdint>
#include <string>

namespace tvm::win {
class File;
class FileAt;
}  // namespace tvm::win

namespace tvm::package {

// Size of the pieces the engine hands decoded data over in. The destination
// ends the same whatever the size of the pieces, a damaged stream included
// (it keeps every byte decoded before the damage); the engine decodes in
// larger ones, and writes them to the host in larger ones still.
inline constexpr size_t kDecompressBufferSize = 4096;

// Decodes the zlib stream of `sourcePath` into a new file at `destPath`
// (replaced when it exists, created before anything is decoded). Bytes after
// the end of the stream are ignored. Throws FileOpenError (source),
// FileCreateError (destination), DecompressionError (damaged, wrong checksum
// or truncated stream; the destination keeps what was decoded), InOutError.
// With maxOutput (0 or more), a stream that decodes to more than maxOutput
// bytes is damaged: the destination stops at maxOutput bytes.
void DecompressFile(const std::string& sourcePath, const std::string& destPath, int64_t maxOutput = -1);

// The same from a source the caller holds open, read from its position to
// its end, into the file `dest` names.
void DecompressFile(win::File& source, win::FileAt& dest, int64_t maxOutput = -1);

// The same for a stream the caller holds in memory, byte for byte what the
// source file holds (so no source is opened): the same destination, the
// same errors but FileOpenError.
void DecompressBytes(const unsigned char* stream, size_t size, const std::string& destPath, int64_t maxOutput = -1);
// The same into the file `dest` names, its path already resolved.
void DecompressBytes(const unsigned char* stream, size_t size, win::FileAt& dest, int64_t maxOutput = -1);

}  // namespace tvm::package
