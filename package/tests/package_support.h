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

// Adds every regular file below `folder` (links to one included; linked
// folders are not entered). Each folder is listed on its own: one that
// cannot be listed, or goes away while it is (other tests make and remove
// theirs beside this one), loses only its own entries instead of ending the
// whole walk.
inline void addFilesBelow(const std::filesystem::path& folder, std::set<std::filesystem::path>& out) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry;
        if (it->is_directory(entry) && !it->is_symlink(entry))
            addFilesBelow(it->path(), out);
        else if (it->is_regular_file(entry))
            out.insert(it->path());
    }
}

// Every regular file below `root`.
inline std::set<std::filesystem::path> filesBelow(const std::filesystem::path& root) {
    std::set<std::filesystem::path> out;
    addFilesBelow(root, out);
    return out;
}

}  // namespace tvm::package::testing
