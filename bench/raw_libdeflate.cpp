// raw_libdeflate: the floor of a package expansion with libdeflate's
// whole-buffer decoder. Maps a package (docs/package-format.md) and decodes
// every member stream at once with libdeflate_zlib_decompress into a buffer,
// then writes it into a host file below OUTDIR, with nothing else around it:
// no world, no working files, no attributes, times or short names, no
// journal. Paths lose their macro ("<TVMDIR>\a\b.txt" lands in
// OUTDIR/a/b.txt), as with bench/raw_inflate.cpp, the zlib floor.
//
//   raw_libdeflate PACKAGE OUTDIR
//
// The catalogue does not give a member's decoded size: the output buffer is
// kept from member to member and doubled when a stream does not fit, so a
// member is decoded again only when it is larger than every one before it.
//
// A benchmark baseline (bench/corpus_bench.sh), not part of the product: it
// trusts its package and stops at the first thing it does not like.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/package_header.h"

namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "raw_libdeflate: %s\n", what.c_str());
    std::exit(1);
}

void writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) die(std::string("write: ") + std::strerror(errno));
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Decodes the zlib stream of `packed` bytes at `in` whole into `out`
// (grown as needed); returns the decoded length.
size_t decode(libdeflate_decompressor* d, const unsigned char* in, size_t packed, std::vector<unsigned char>& out) {
    for (;;) {
        size_t got = 0;
        const libdeflate_result rc = libdeflate_zlib_decompress(d, in, packed, out.data(), out.size(), &got);
        if (rc == LIBDEFLATE_SUCCESS) return got;
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) die("damaged member");
        if (out.size() >= (size_t{1} << 31)) die("member larger than a package");
        out.resize(out.size() * 2);
    }
}

// Makes the folders of `path`, each once.
void makeFolders(const std::string& path, std::set<std::string>& made) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (made.count(folder)) return;
    made.insert(folder);
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) die(part + ": " + std::strerror(errno));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: raw_libdeflate PACKAGE OUTDIR\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(std::string(argv[1]) + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) die(std::string(argv[1]) + ": empty or unreadable");
    const auto size = static_cast<size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) die(std::string("mmap: ") + std::strerror(errno));
    ::madvise(map, size, MADV_SEQUENTIAL);
    const auto* pkg = static_cast<const unsigned char*>(map);
    const std::string outDir = argv[2];

    size_t digits = 0;
    int64_t catalogueEnd = 0;
    if (!tvm::bench::readPackageHeader(pkg, size, digits, catalogueEnd)) die("not a package");

    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) die("libdeflate_alloc_decompressor");
    std::vector<unsigned char> out(size_t{4} << 20);
    const size_t catalogueLen = decode(d, pkg + digits, static_cast<size_t>(catalogueEnd) - digits, out);
    const std::string catalogue(reinterpret_cast<const char*>(out.data()), catalogueLen);

    // "*PATH#SIZE#DATE#ATTR#..."
    std::vector<std::string> fields;
    for (size_t at = 1; at < catalogue.size();) {
        const size_t end = catalogue.find('#', at);
        if (end == std::string::npos) break;
        fields.push_back(catalogue.substr(at, end - at));
        at = end + 1;
    }
    std::set<std::string> made;
    auto at = static_cast<size_t>(catalogueEnd);
    for (size_t i = 0; i + 3 < fields.size(); i += 4) {
        std::string path = fields[i];
        if (!path.empty() && path[0] == '<') {
            const size_t close = path.find('>');
            if (close != std::string::npos) path.erase(0, close + 1);
        }
        for (char& c : path)
            if (c == '\\') c = '/';
        std::string full = outDir;
        if (path.empty() || path[0] != '/') full += '/';
        path = full + path;
        makeFolders(path, made);
        const int64_t packed = std::strtoll(fields[i + 1].c_str(), nullptr, 10);
        if (packed < 0 || static_cast<size_t>(packed) > size - at) die("package cut short");
        const size_t len = packed > 0 ? decode(d, pkg + at, static_cast<size_t>(packed), out) : 0;
        at += static_cast<size_t>(packed);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file < 0) die(path + ": " + std::strerror(errno));
        writeAll(file, out.data(), len);
        if (::close(file) != 0) die(path + ": " + std::strerror(errno));
    }
    libdeflate_free_decompressor(d);
    ::munmap(map, size);
    ::close(fd);
    return 0;
}
