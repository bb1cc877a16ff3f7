// raw_inflate: the floor of a package expansion on this disk. Reads a
// package (docs/package-format.md) and inflates every member straight into
// a host file below OUTDIR, with nothing else around it: no world, no
// working files, no attributes, times or short names, no journal. Paths lose
// their macro ("<TVMDIR>\a\b.txt" lands in OUTDIR/a/b.txt).
//
//   raw_inflate PACKAGE OUTDIR
//   raw_inflate --windows WORKFILE PACKAGE OUTDIR
//
// --windows adds, with plain system calls and nothing else, what a
// Windows file system keeps and what the expansion must write for each
// entry: a DOS attribute record and a short name in extended attributes of
// the names and sizes the installer uses (the values are fixed), the last
// write time taken from the catalogue, and each member's packed stream
// written first into WORKFILE, rewritten from its start for every member
// and cut to its length, as the expansion's working file is. The distance
// from the plain floor to this one is the cost of those writes on this
// disk; the expansion's own distance from it is its lookups, checks,
// journal and engine.
//
// A benchmark baseline (bench/mix_bench.sh), not part of the product: it
// trusts its package and stops at the first thing it does not like.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "raw_inflate: %s\n", what.c_str());
    std::exit(1);
}

constexpr size_t kInput = 256 * 1024;
constexpr size_t kOutput = 256 * 1024;

// The package, read forward in large pieces.
class Reader {
public:
    explicit Reader(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)), buf_(kInput) {
        if (fd_ < 0) die(std::string(path) + ": " + std::strerror(errno));
    }
    ~Reader() { ::close(fd_); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Up to `want` bytes of what comes next, without consuming them.
    const unsigned char* peek(size_t want, size_t& got) {
        if (at_ == len_) {
            const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
            if (n < 0) die(std::string("read: ") + std::strerror(errno));
            at_ = 0;
            len_ = static_cast<size_t>(n);
        }
        got = std::min(want, len_ - at_);
        return buf_.data() + at_;
    }
    void consume(size_t n) { at_ += n; }
    int byte() {
        size_t got = 0;
        const unsigned char* p = peek(1, got);
        if (got == 0) return -1;
        consume(1);
        return *p;
    }

private:
    int fd_;
    std::vector<unsigned char> buf_;
    size_t at_ = 0, len_ = 0;
};

void writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) die(std::string("write: ") + std::strerror(errno));
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Inflates the next `packed` bytes of the package; `sink` takes each piece.
// `tee`: a file that also gets the packed bytes, or -1.
template <typename Sink>
void inflateMember(Reader& in, int64_t packed, z_stream& z, std::vector<unsigned char>& out, Sink sink, int tee = -1) {
    if (inflateReset(&z) != Z_OK) die("inflateReset");
    bool ended = false;
    while (packed > 0) {
        size_t got = 0;
        const unsigned char* p = in.peek(static_cast<size_t>(std::min<int64_t>(packed, kInput)), got);
        if (got == 0) die("package cut short");
        if (tee >= 0) writeAll(tee, p, got);
        z.next_in = const_cast<Bytef*>(p);
        z.avail_in = static_cast<uInt>(got);
        while (z.avail_in > 0 && !ended) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int rc = ::inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) die("damaged member");
            sink(out.data(), out.size() - z.avail_out);
            ended = rc == Z_STREAM_END;
            if (rc == Z_BUF_ERROR) break;
        }
        // Bytes after the end of the stream, within the packed size, are skipped.
        in.consume(got);
        packed -= static_cast<int64_t>(got);
    }
}

// --windows mode: the working file, and the extended attributes of each
// entry made: a 24-byte DOS attribute record and a short name, of the sizes
// the expansion stores.
struct WindowsMode {
    bool on = false;
    int work = -1;        // the working file
    int64_t workLen = 0;  // its length
};

void windowsAttributes(int fd, const char* path, bool folder) {
    static const char kRecord[24] = {0, 0, 5, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0x20};
    static const char kFolderRecord[24] = {0, 0, 5, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0x10};
    static const char kShort[] = "FICHIE~1.DAT";
    const char* record = folder ? kFolderRecord : kRecord;
    const bool ok = fd >= 0 ? ::fsetxattr(fd, "user.DOSATTRIB", record, 24, 0) == 0 &&
                                  ::fsetxattr(fd, "user.tvm.sfn", kShort, 12, 0) == 0
                            : ::setxattr(path, "user.DOSATTRIB", record, 24, 0) == 0 &&
                                  ::setxattr(path, "user.tvm.sfn", kShort, 8, 0) == 0;
    if (!ok) die(std::string(path) + ": extended attributes: " + std::strerror(errno));
}

// A catalogue date (DOS date and time, local time) as host time.
time_t fromDosDateTime(uint32_t v) {
    struct tm t {};
    t.tm_year = static_cast<int>((v >> 25) & 0x7f) + 80;
    t.tm_mon = static_cast<int>((v >> 21) & 0x0f) - 1;
    t.tm_mday = static_cast<int>((v >> 16) & 0x1f);
    t.tm_hour = static_cast<int>((v >> 11) & 0x1f);
    t.tm_min = static_cast<int>((v >> 5) & 0x3f);
    t.tm_sec = static_cast<int>(v & 0x1f) * 2;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Makes the folders of `path`, each once.
void makeFolders(const std::string& path, std::set<std::string>& made, const WindowsMode& windows) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (made.count(folder)) return;
    made.insert(folder);
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0777) == 0) {
            if (windows.on) windowsAttributes(-1, part.c_str(), true);
        } else if (errno != EEXIST) {
            die(part + ": " + std::strerror(errno));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Without TZ, glibc looks at /etc/localtime again at every mktime (a
    // stat a member); naming the same zone once spares the floor that call.
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 1);
    WindowsMode windows;
    if (argc == 5 && std::strcmp(argv[1], "--windows") == 0) {
        windows.on = true;
        windows.work = ::open(argv[2], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (windows.work < 0) die(std::string(argv[2]) + ": " + std::strerror(errno));
        windowsAttributes(windows.work, argv[2], false);
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: raw_inflate [--windows WORKFILE] PACKAGE OUTDIR\n");
        return 2;
    }
    Reader in(argv[1]);
    const std::string outDir = argv[2];

    // Header: stored digits up to the "x" that opens the catalogue stream.
    static const char kDecode[] = "3691748052";  // stored digit -> digit
    int64_t catalogueEnd = 0, digits = 0;
    for (size_t got = 0;; ++digits) {
        const unsigned char* p = in.peek(1, got);
        if (got == 0 || *p < '0' || *p > '9') {
            if (got == 1 && (*p == 'x' || *p == 'X') && digits > 0) break;
            die("not a package");
        }
        catalogueEnd = catalogueEnd * 10 + (kDecode[*p - '0'] - '0');
        in.consume(1);
    }

    z_stream z{};
    if (inflateInit(&z) != Z_OK) die("inflateInit");
    std::vector<unsigned char> out(kOutput);
    std::string catalogue;
    inflateMember(
        in, catalogueEnd - digits, z, out,
        [&](const unsigned char* p, size_t n) { catalogue.append(reinterpret_cast<const char*>(p), n); }, windows.work);
    windows.workLen = catalogueEnd - digits;

    // "*PATH#SIZE#DATE#ATTR#..."
    std::set<std::string> made;
    std::vector<std::string> fields;
    for (size_t at = 1; at < catalogue.size();) {
        const size_t end = catalogue.find('#', at);
        if (end == std::string::npos) break;
        fields.push_back(catalogue.substr(at, end - at));
        at = end + 1;
    }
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
        makeFolders(path, made, windows);
        const int64_t packed = std::strtoll(fields[i + 1].c_str(), nullptr, 10);
        // In --windows mode the member's stream also goes to the working
        // file, written from its start and cut to its length.
        if (windows.on && ::lseek(windows.work, 0, SEEK_SET) != 0) die("working file: seek");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) die(path + ": " + std::strerror(errno));
        if (windows.on) windowsAttributes(fd, path.c_str(), false);
        inflateMember(
            in, packed, z, out, [&](const unsigned char* p, size_t n) { writeAll(fd, p, n); }, windows.work);
        if (::close(fd) != 0) die(path + ": " + std::strerror(errno));
        if (windows.on) {
            if (packed < windows.workLen && ::ftruncate(windows.work, packed) != 0) die("working file: cut");
            windows.workLen = packed;
            const struct timespec times[2] = {
                {0, UTIME_OMIT},
                {fromDosDateTime(static_cast<uint32_t>(std::strtoll(fields[i + 2].c_str(), nullptr, 10))), 0}};
            if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) die(path + ": " + std::strerror(errno));
        }
    }
    inflateEnd(&z);
    return 0;
}
