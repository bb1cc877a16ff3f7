// Making packages: the member streams, the header and the catalogue, in the
// byte format that ExpandPackage reads. Streams go through the caller's
// sources and sinks, so that members are never held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/package_format.h"

namespace tvm::package {

// ByteSource and ByteSink: package_format.h.
class StringSource : public ByteSource {
public:
    explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
    size_t read(void* buffer, size_t count) override;

private:
    std::string bytes_;
    size_t at_ = 0;
};

class StringSink : public ByteSink {
public:
    void write(const void* buffer, size_t count) override { bytes.append(static_cast<const char*>(buffer), count); }
    std::string bytes;
};

// Thrown for what cannot go into a package (a path with "#", a package
// beyond 2 GiB...).
class PackageWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compresses all of `in` into `out` as one zlib stream (level 0 to 9);
// returns the stream's length.
int64_t CompressStream(ByteSource& in, ByteSink& out, int level);

// Refuses a catalogue path the format cannot carry: empty, with "#" or a
// control character (CR, LF and Ctrl-Z would break the catalogue text), or
// longer than 255 characters.
void CheckCataloguePath(const std::string& path);

// The catalogue text: lead character, then path#size#date#attributes# per entry.
std::string CatalogueText(const std::vector<CatalogueEntry>& entries);

// Header and compressed catalogue for `entries` (their packedSize filled in):
// the bytes that precede member 1. Checks that every offset of the package,
// members included, fits in a signed 32-bit integer.
std::string PackageHead(const std::vector<CatalogueEntry>& entries, int level);

// Header and compressed catalogue for a catalogue text given as is (tests
// use it to make damaged catalogues).
std::string PackageHeadForText(const std::string& catalogueText, int level);

// A whole package in memory, for tests and sample packages: each member's
// packedSize is computed from its content.
struct MemberData {
    CatalogueEntry entry;
    std::string content;
};
std::string BuildPackage(std::vector<MemberData> members, int level = 6);

}  // namespace tvm::package
