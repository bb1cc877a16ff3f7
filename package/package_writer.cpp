/*
 * Builds a package in memory: encoded header digits, compressed catalogue, member streams,
 * trailer. BuildPackage compresses the members first, because the catalogue records each stream's
 * length and the header in turn depends on the length of the compressed catalogue. PackageHead
 * makes everything before the streams from the entries alone, so their packedSize must be filled
 * in by then.
 */
#include "package/package_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "package/zlib_stream.h"

namespace tvm::package {

namespace {

constexpr size_t kChunk = 64 * 1024;

int digitCount(int64_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

}  // namespace

// At the end of the bytes n is 0, which is how a ByteSource reports its end.
size_t StringSource::read(void* buffer, size_t count) {
    const size_t n = std::min(count, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
}

int64_t CompressStream(ByteSource& in, ByteSink& out, int level) {
    Deflater z(level);
    std::vector<unsigned char> inBuf(kChunk), outBuf(kChunk);
    int64_t total = 0;
    bool inputEnded = false;
    const unsigned char* next = inBuf.data();
    size_t avail = 0;
    for (;;) {
        // Refilled only once the buffer is used up, as reading sooner would overwrite input not
        // yet compressed. A short read does not end the input, only a read of 0 bytes does.
        if (avail == 0 && !inputEnded) {
            avail = in.read(inBuf.data(), inBuf.size());
            next = inBuf.data();
            inputEnded = avail == 0;
        }
        size_t produced = 0;
        const ZResult r = z.deflate(next, avail, outBuf.data(), outBuf.size(), produced, inputEnded);
        if (produced > 0) {
            out.write(outBuf.data(), produced);
            total += static_cast<int64_t>(produced);
        }
        // Tested after the write, so that the bytes produced together with End are written and
        // counted too.
        if (r == ZResult::End) return total;
        if (r == ZResult::Error) throw PackageWriteError("compression failed");
    }
}

void CheckCataloguePath(const std::string& path) {
    if (path.empty()) throw PackageWriteError("empty destination path");
    if (path.size() > kMaxPathLength) throw PackageWriteError("destination path longer than 255 characters: " + path);
    for (const char ch : path) {
        // Unsigned, since CP1252 letters above 127 could be negative as plain char and pass for
        // control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '#') throw PackageWriteError("destination path contains '#': " + path);
        if (c < 32) throw PackageWriteError("destination path contains a control character: " + path);
    }
}

// An entry for "c:\a.txt" with size 120, date 0 and attributes 32 gives "*c:\a.txt#120#0#32#". The
// last field needs its "#" too, because the reader drops the final character of each field.
std::string CatalogueText(const std::vector<CatalogueEntry>& entries) {
    std::string text(1, kCatalogueLead);
    for (const CatalogueEntry& e : entries) {
        CheckCataloguePath(e.path);
        text += e.path + "#" + std::to_string(e.packedSize) + "#" + std::to_string(e.fileDate) + "#" +
                std::to_string(e.attributes) + "#";
    }
    return text;
}

std::string PackageHeadForText(const std::string& catalogueText, int level) {
    StringSource text(catalogueText);
    StringSink catalogue;
    const int64_t streamLength = CompressStream(text, catalogue, level);

    // The header holds its own length: take the smallest digit count D for
    // which streamLength + D has exactly D digits.
    int d = 1;
    while (digitCount(streamLength + d) != d) ++d;
    const int64_t catalogueEnd = streamLength + d;
    if (catalogueEnd > std::numeric_limits<int32_t>::max()) throw PackageWriteError("catalogue larger than 2 GiB");
    // No separator is added: the reader takes digits up to an "x", which the catalogue stream's
    // own first byte has to supply.
    return EncodeHeaderDigits(std::to_string(catalogueEnd)) + catalogue.bytes;
}

std::string PackageHead(const std::vector<CatalogueEntry>& entries, int level) {
    std::string head = PackageHeadForText(CatalogueText(entries), level);
    // The 3 is the length of the trailer.
    int64_t total = static_cast<int64_t>(head.size()) + 3;
    for (const CatalogueEntry& e : entries) {
        if (e.packedSize <= 0) throw PackageWriteError("member stream of no length: " + e.path);
        total += e.packedSize;
    }
    if (total > std::numeric_limits<int32_t>::max()) throw PackageWriteError("package larger than 2 GiB");
    return head;
}

std::string BuildPackage(std::vector<MemberData> members, int level) {
    std::string streams;
    for (MemberData& m : members) {
        StringSource in(m.content);
        StringSink out;
        const int64_t n = CompressStream(in, out, level);
        if (n > std::numeric_limits<int32_t>::max()) throw PackageWriteError("member larger than 2 GiB");
        m.entry.packedSize = static_cast<int32_t>(n);
        streams += out.bytes;
    }
    std::vector<CatalogueEntry> entries;
    // Same order as the streams, since the reader finds each member by adding up the packedSize
    // values before it.
    for (const MemberData& m : members) entries.push_back(m.entry);
    return PackageHead(entries, level) + streams + kPackageTrailer;
}

}  // namespace tvm::package
