// Byte-level rules shared by the package reader and the package writer
// (docs/package-format.md describes the whole format).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tvm::package {

// The three characters that end a package file.
inline constexpr char kPackageTrailer[] = "654";

// Stored header digit for each digit of the catalogue end offset:
// kHeaderDigitEncode[d] is the character written for digit d.
inline constexpr std::array<char, 10> kHeaderDigitEncode = {'7', '3', '9', '0', '5', '8', '1', '4', '6', '2'};

// Lead character of the catalogue text (the reader skips it unseen).
inline constexpr char kCatalogueLead = '*';

// Streams are copied out of a package in blocks of at most this size.
inline constexpr int kCopyBlockSize = 2048;

// Catalogue paths longer than this after expansion are not written.
inline constexpr size_t kMaxPathLength = 255;

// The decompressed catalogue text may hold at most this many bytes (about
// 50,000 entries of the longest paths): a catalogue beyond it is damaged,
// and its working file never grows past it.
inline constexpr int64_t kMaxCatalogueTextBytes = 16 << 20;

// A catalogue field is held up to this many characters. A longer one is
// damaged: as a path it is longer than kMaxPathLength whatever its macro
// expands to (the member is passed over); as a number it is not a number.
inline constexpr size_t kMaxCatalogueFieldLength = 1024;

// The path macros, without their angle brackets, in the order of the format.
inline constexpr std::array<const char*, 9> kPathMacros = {"WINDIR",          "WINSYSDIR",      "WINDISK",
                                                           "PROGRAMFILESDIR", "COMMONFILESDIR", "FONTDIR",
                                                           "TVMDIR",          "INSTALLDIR",     "TVMSHAREDDIR"};

// One catalogue entry as written in the package.
struct CatalogueEntry {
    std::string path;        // destination, may begin with a macro; CP1252; no "#"
    int32_t packedSize = 0;  // length of the member's zlib stream
    int32_t fileDate = 0;    // DOS date-time, 0 for none
    int32_t attributes = 0;  // DOS attribute bits
};

// Header text for the decimal digits of the catalogue end offset (each digit
// substituted through kHeaderDigitEncode).
inline std::string EncodeHeaderDigits(const std::string& digits) {
    std::string out = digits;
    for (char& c : out) c = kHeaderDigitEncode[static_cast<size_t>(c - '0')];
    return out;
}

// Where the package reader and the tools take bytes from, and where the
// writer puts them: members are never held whole in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `count` bytes; 0 at the end.
    virtual size_t read(void* buffer, size_t count) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const void* buffer, size_t count) = 0;
};

}  // namespace tvm::package
