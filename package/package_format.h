// Byte-level rules shared by the package reader and the package writer
// (docs/package-format.md describes the whole format).
#pragma once

#include <array>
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

// One catalogue entry as written in the package.
struct CatalogueEntry {
    std::string path;        // destination, may begin with a macro; CP1252; no "#"
    int32_t packedSize = 0;  // length of the member's zlib stream
    int32_t fileDate = 0;    // DOS date-time, 0 for none
    int32_t attributes = 0;  // DOS attribute bits
};

// Header text for the catalogue end offset `e` (digits substituted).
std::string EncodeHeaderDigits(const std::string& digits);

}  // namespace tvm::package
