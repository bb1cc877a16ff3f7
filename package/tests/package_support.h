// Small helpers of the package tests: zlib streams, packages from raw
// catalogue texts, and a check that nothing outside the world changed.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "package/package_writer.h"

namespace tvm::package::testing {

inline std::string zlibOf(const std::string& content, int level = 6) {
    StringSource in(content);
    StringSink out;
    CompressStream(in, out, level);
    return out.bytes;
}

// "path#size#date#attributes#"
inline std::string entry(const std::string& path, const std::string& size, const std::string& date,
                         const std::string& attributes) {
    return path + "#" + size + "#" + date + "#" + attributes + "#";
}

inline std::string entry(const std::string& path, const std::string& stream, int date = 0, int attributes = 32) {
    return entry(path, std::to_string(stream.size()), std::to_string(date), std::to_string(attributes));
}

// A package of a catalogue text given as is, the streams and the trailer.
inline std::string packageOf(const std::string& catalogueText, const std::string& streams) {
    return PackageHeadForText(catalogueText, 6) + streams + "654";
}

// Pseudo-random bytes that do not compress.
inline std::string noise(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

// Every regular file below `root`.
inline std::set<std::filesystem::path> filesBelow(const std::filesystem::path& root) {
    std::set<std::filesystem::path> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) out.insert(it->path());
    return out;
}

}  // namespace tvm::package::testing
