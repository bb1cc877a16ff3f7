// The package header as the bench programs read it from a mapped package:
// stored digits up to the "x" that opens the catalogue stream, each digit
// stored through the format's table (docs/package-format.md).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvm::bench {

// `digits`: how many stored digits; `catalogueEnd`: where the catalogue
// stream ends. False when the bytes are not a package's.
inline bool readPackageHeader(const unsigned char* pkg, size_t size, size_t& digits, int64_t& catalogueEnd) {
    static const char kDecode[] = "3691748052";  // stored digit -> digit
    digits = 0;
    catalogueEnd = 0;
    for (; digits < size && pkg[digits] >= '0' && pkg[digits] <= '9'; ++digits)
        catalogueEnd = catalogueEnd * 10 + (kDecode[pkg[digits] - '0'] - '0');
    return digits > 0 && digits < size && (pkg[digits] == 'x' || pkg[digits] == 'X') &&
           catalogueEnd <= static_cast<int64_t>(size) && catalogueEnd > static_cast<int64_t>(digits);
}

}  // namespace tvm::bench
