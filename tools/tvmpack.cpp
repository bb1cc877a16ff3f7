// tvmpack: makes, lists and expands package files.
//
//   tvmpack build OUT.dat (--manifest FILE | --tree DIR) [--level N]
//   tvmpack list PACKAGE
//   tvmpack expand PACKAGE INSTALLDIR
//
// build and list work on host files; expand runs the installer's own
// expansion on the running computer of the current world, so PACKAGE and
// INSTALLDIR are Windows paths there ("A:\data.dat", "c:\tavelmo").
// Usage errors exit 2 (tools/cli.h), bad input or a failed expansion 1.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "package/package_format.h"
#include "package/package_expand.h"
#include "package/package_writer.h"
#include "package/system_folders.h"
#include "package/zlib_stream.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/session.h"
#include "platform/text.h"
#include "platform/world/world.h"
#include "tools/cli.h"

namespace fs = std::filesystem;
using namespace tvm;
using namespace tvm::package;

namespace {

// Bad input of any kind: reported on one line, exit status 1.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One progress line on standard error, redrawn in place, only when standard
// error is a terminal: scripts and pipes see nothing of it.
class Progress {
public:
    // The terminal is tested once. With on_ false, show() draws nothing and shown_ stays false, so
    // clear() does nothing either.
    explicit Progress(std::string what) : what_(std::move(what)), on_(::isatty(STDERR_FILENO) == 1) {}
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // At most ten redraws a second; `force` draws at once.
    void show(const std::string& detail, bool force = false) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        // The first draw is not held back, nor is the first one after clear(), because shown_ is
        // false then.
        if (!force && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        // The carriage return and the erase sequence wipe the old line, so a shorter text leaves
        // no remains of a longer one.
        std::fprintf(stderr, "\r\033[K%s: %s", what_.c_str(), detail.c_str());
        std::fflush(stderr);
    }
    // Before other output on the terminal, and at the end.
    void clear() {
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }
    bool on() const { return on_; }

private:
    std::string what_;
    bool on_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

std::string megabytes(uint64_t bytes) {
    char s[32];
    std::snprintf(s, sizeof s, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return s;
}

// Rounds down: 2 of 3 gives 66%. A total of 0 counts as finished, which also avoids a division by
// zero.
std::string percent(uint64_t done, uint64_t total) { return std::to_string(total ? done * 100 / total : 100) + "%"; }

// The expansion reports nothing while it runs; the positions the kernel keeps
// for its open files tell how far it is: each member's stream is copied out
// of the package into the engine's member file ("expand.dat"), which is then
// read as it is decompressed.
class ExpansionProgress {
public:
    explicit ExpansionProgress(const std::string& windowsPath) : progress_("tvmpack expand") {
        // Each early return leaves watcher_ without a thread: the expansion then runs with no
        // progress line, and the destructor skips the join.
        if (!progress_.on()) return;
        auto resolved = win::ResolvePath(windowsPath);
        std::error_code ec;
        if (!resolved || !fs::is_regular_file(resolved->host, ec)) return;
        // The links in /proc/self/fd name resolved paths, so the package path must be resolved too
        // or position() would never match it.
        const fs::path host = fs::weakly_canonical(resolved->host, ec);
        const uint64_t size = fs::file_size(host, ec);
        if (ec || size == 0) return;
        // Until the destructor has joined it, this thread alone uses progress_, which has no lock
        // of its own.
        watcher_ = std::thread([this, host, size] {
            while (!done_) {
                if (auto pos = position(host))
                    progress_.show(percent(std::min(*pos, size), size) + " of " + megabytes(size));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~ExpansionProgress() {
        // The thread notices the flag after its current sleep, so the join may take about 100 ms.
        // Clearing comes after the join, since the thread may draw once more before it ends.
        done_ = true;
        if (watcher_.joinable()) watcher_.join();
        progress_.clear();
    }
    ExpansionProgress(const ExpansionProgress&) = delete;
    ExpansionProgress& operator=(const ExpansionProgress&) = delete;

private:
    // Bytes of the package handled: read from the package, less the member
    // stream waiting in the member file, plus what of it was decompressed.
    static std::optional<uint64_t> position(const fs::path& package) {
        std::error_code ec;
        std::optional<uint64_t> packagePos;
        uint64_t memberSize = 0, memberRead = 0;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
            std::error_code lec;
            const fs::path target = fs::read_symlink(fd.path(), lec);
            // A descriptor may be closed by the expanding thread between the listing and this
            // read; it is then passed over.
            if (lec) continue;
            const bool isPackage = target == package;
            if (!isPackage && target.filename() != "expand.dat") continue;
            std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
            std::string key;
            uint64_t pos = 0;
            unsigned flags = 0;
            // fdinfo begins with "pos:" and a decimal number, then "flags:" and an octal one,
            // hence std::oct for the second.
            if (!(info >> key >> pos) || key != "pos:" || !(info >> key >> std::oct >> flags)) continue;
            if (isPackage) {
                packagePos = std::max(packagePos.value_or(0), pos);
            } else {
                memberSize = std::max<uint64_t>(memberSize, fs::file_size(target, lec));
                // The position of a handle that writes the member file tells how much was copied,
                // not how much was decompressed, so it is left out.
                if ((flags & 3) == 0) memberRead = std::max(memberRead, pos);  // opened for reading
            }
        }
        if (!packagePos) return std::nullopt;
        // With the package read to 1000, a member file of 300 bytes and 120 of them read, the
        // result is 1000 - 300 + 120 = 820. The two min() calls keep the unsigned subtraction from
        // wrapping and the sum from passing the package position, as the figures are sampled at
        // different moments.
        return *packagePos - std::min(*packagePos, memberSize) + std::min(memberRead, memberSize);
    }

    Progress progress_;
    // Written by the destructor and read by the watcher thread, hence atomic.
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

class HostFile {
public:
    HostFile(const fs::path& p, const char* mode) : path_(p), f_(std::fopen(p.c_str(), mode)) {
        if (!f_) throw InputError(p.string() + ": " + std::strerror(errno));
    }
    ~HostFile() {
        if (f_) std::fclose(f_);
    }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
    size_t read(void* b, size_t n) {
        const size_t got = std::fread(b, 1, n, f_);
        if (got < n && std::ferror(f_)) throw InputError(path_.string() + ": read error");
        return got;
    }
    void write(const void* b, size_t n) {
        if (std::fwrite(b, 1, n, f_) != n) throw InputError(path_.string() + ": write error");
    }
    void seek(int64_t off) {
        if (fseeko(f_, off, SEEK_SET) != 0) throw InputError(path_.string() + ": seek error");
    }
    void close() {
        if (f_ && std::fclose(f_) != 0) {
            f_ = nullptr;
            throw InputError(path_.string() + ": write error");
        }
        f_ = nullptr;
    }

private:
    fs::path path_;
    std::FILE* f_;
};

// Owns its file, unlike HostSink.
struct HostSource : ByteSource {
    explicit HostSource(const fs::path& p) : file(p, "rb") {}
    size_t read(void* b, size_t n) override { return file.read(b, n); }
    HostFile file;
};

// Borrows its file, so that build() can send member after member into one side file and close it
// itself; the HostFile must outlive the sink.
struct HostSink : ByteSink {
    explicit HostSink(HostFile& f) : file(f) {}
    void write(const void* b, size_t n) override { file.write(b, n); }
    HostFile& file;
};

// A file to pack and its catalogue entry. The readers of manifest and tree leave packedSize alone;
// build() sets it once the member is compressed.
struct Member {
    fs::path source;
    CatalogueEntry entry;
};

int32_t parseNumber(const std::string& s, const std::string& what) {
    if (s.empty() || s.size() > 10 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw InputError(what + " is not a number: " + s);
    const long long v = std::stoll(s);
    if (v > std::numeric_limits<int32_t>::max()) throw InputError(what + " is too large: " + s);
    return static_cast<int32_t>(v);
}

// DOS date-time of a local time; 0 (no date) outside 1980..2043, the years a
// positive signed 32-bit value can hold.
uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second) {
    // The year sits from bit 25 up: 2043 gives 63, the last value that leaves bit 31 clear, while
    // 2044 would give 64 and set the sign bit.
    if (year < 1980 || year > 2043) return 0;
    // 1980-01-01 00:00:00 becomes (1 << 21) | (1 << 16) = 2162688. Seconds are halved, so odd ones
    // lose one second.
    return (uint32_t(year - 1980) << 25) | (uint32_t(month) << 21) | (uint32_t(day) << 16) | (uint32_t(hour) << 11) |
           (uint32_t(minute) << 5) | uint32_t(second / 2);
}

int32_t parseDate(const std::string& s) {
    if (s.find('-') == std::string::npos) return parseNumber(s, "date");
    int y, mo, d, h, mi, se;
    char tail;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &tail) != 6 || mo < 1 ||
        mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59 || h < 0 || mi < 0 || se < 0)
        throw InputError("date is neither a number nor YYYY-MM-DDTHH:MM:SS: " + s);
    const uint32_t v = dosDateTime(y, mo, d, h, mi, se);
    if (v == 0) throw InputError("date outside 1980-2043: " + s);
    return static_cast<int32_t>(v);
}

std::string toCatalogue(const std::string& utf8) {
    const std::string cp = utf8ToCp1252(utf8);
    if (std::count(cp.begin(), cp.end(), '?') != std::count(utf8.begin(), utf8.end(), '?'))
        throw InputError("path has characters that Windows-1252 cannot hold: " + utf8);
    return cp;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // Empty fields are kept: "a", two tabs and "b" give three fields, and an empty line gives
        // one. Four fields therefore mean exactly three tabs.
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// One member per line: SOURCE <tab> DESTINATION <tab> DATE <tab> ATTRIBUTES.
// Blank lines and lines starting with ";" are skipped. SOURCE is relative to
// the manifest's folder.
std::vector<Member> readManifest(const fs::path& manifest) {
    std::ifstream in(manifest);
    if (!in) throw InputError(manifest.string() + ": cannot be read");
    std::vector<Member> members;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        const std::vector<std::string> f = splitTabs(line);
        const std::string where = manifest.string() + ":" + std::to_string(number) + ": ";
        if (f.size() != 4) throw InputError(where + "expected 4 tab-separated fields");
        try {
            Member m;
            m.source = manifest.parent_path() / f[0];
            m.entry.path = toCatalogue(f[1]);
            m.entry.fileDate = parseDate(f[2]);
            m.entry.attributes = parseNumber(f[3], "attributes");
            members.push_back(std::move(m));
        } catch (const InputError& e) {
            throw InputError(where + e.what());
        }
    }
    return members;
}

// TREE/<MACRO>/rest -> "<MACRO>\rest", the file's own time, archive attribute.
std::vector<Member> readTree(const fs::path& tree) {
    std::error_code ec;
    if (!fs::is_directory(tree, ec)) throw InputError(tree.string() + ": not a folder");
    std::vector<Member> members;
    for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory()) continue;
        if (!it->is_regular_file()) throw InputError(it->path().string() + ": not a regular file");
        const fs::path rel = it->path().lexically_relative(tree);
        auto part = rel.begin();
        const std::string top = upperAscii(part->string());
        if (std::next(part) == rel.end() ||
            std::none_of(kPathMacros.begin(), kPathMacros.end(), [&](const char* m) { return top == m; }))
            throw InputError(it->path().string() + ": not under a folder named after a macro (TVMDIR, INSTALLDIR...)");
        std::string dest = "<" + top + ">";
        for (++part; part != rel.end(); ++part) dest += "\\" + part->string();
        Member m;
        m.source = it->path();
        m.entry.path = toCatalogue(dest);
        const uint32_t date = win::FileTimeToDosDateTime(it->last_write_time());
        m.entry.fileDate = date > uint32_t(std::numeric_limits<int32_t>::max()) ? 0 : int32_t(date);
        m.entry.attributes = win::FILE_ATTRIBUTE_ARCHIVE;
        members.push_back(std::move(m));
    }
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.source < b.source; });
    return members;
}

// Exactly one of `manifest` and `tree` is given (the command line sees to it).
int build(const fs::path& out, const std::optional<fs::path>& manifest, const std::optional<fs::path>& tree,
          int level) {
    std::vector<Member> members = manifest ? readManifest(*manifest) : readTree(*tree);
    for (const Member& m : members) {
        try {
            CheckCataloguePath(m.entry.path);
        } catch (const PackageWriteError& e) {
            throw InputError(cp1252ToUtf8(e.what()));
        }
    }

    // The members are compressed into a side file first: their sizes go into
    // the catalogue, which precedes them.
    const fs::path streams = out.string() + ".members.tmp";
    try {
        {
            HostFile side(streams, "wb");
            HostSink sink(side);
            Progress progress("tvmpack build");
            uint64_t total = 0, done = 0;
            std::error_code sizeError;
            for (const Member& m : members) total += fs::file_size(m.source, sizeError);
            for (Member& m : members) {
                progress.show("member " + std::to_string(&m - members.data() + 1) + " of " +
                              std::to_string(members.size()) + ", " + percent(done, total) + " of " + megabytes(total));
                done += fs::file_size(m.source, sizeError);
                HostSource src(m.source);
                const int64_t n = CompressStream(src, sink, level);
                if (n > std::numeric_limits<int32_t>::max()) throw InputError("package larger than 2 GiB");
                m.entry.packedSize = static_cast<int32_t>(n);
            }
            side.close();
        }
        std::vector<CatalogueEntry> entries;
        for (const Member& m : members) entries.push_back(m.entry);
        std::string head;
        try {
            head = PackageHead(entries, level);
        } catch (const PackageWriteError& e) {
            throw InputError(cp1252ToUtf8(e.what()));
        }
        HostFile pkg(out, "wb");
        pkg.write(head.data(), head.size());
        HostFile side(streams, "rb");
        std::vector<char> buf(64 * 1024);
        while (size_t n = side.read(buf.data(), buf.size())) pkg.write(buf.data(), n);
        pkg.write(kPackageTrailer, 3);
        pkg.close();
    } catch (...) {
        std::error_code ec;
        fs::remove(streams, ec);
        fs::remove(out, ec);
        throw;
    }
    std::error_code ec;
    fs::remove(streams, ec);
    std::cout << out.string() << ": " << members.size() << " members\n";
    return 0;
}

std::string formatDate(int32_t d) {
    // 0 means no date, and a negative value is shown the same way.
    if (d <= 0) return "-";
    char s[32];
    const uint32_t v = uint32_t(d);
    // Undoes the packing of dosDateTime(): 2162688 gives 1980-01-01 00:00:00. Fields are not
    // checked, so a damaged date may show a month of 0 or 15.
    std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (v >> 25), (v >> 21) & 15, (v >> 16) & 31,
                  (v >> 11) & 31, (v >> 5) & 63, (v & 31) * 2);
    return s;
}

// Inflates package bytes [pos, pos + length) and says what is wrong with the
// stream, or nothing. The decoded bytes are only counted.
std::optional<std::string> checkStream(HostFile& pkg, int64_t pos, int64_t length) {
    // The length comes from the catalogue text, where zero and negative numbers can be written.
    if (length <= 0) return "packed size is not positive";
    pkg.seek(pos);
    Inflater z;
    std::vector<unsigned char> in(64 * 1024), out(64 * 1024);
    int64_t left = length;
    const unsigned char* next = in.data();
    size_t avail = 0;
    bool ended = false;
    for (;;) {
        // Input is refilled only once the last block is used up. ended records that the file
        // itself stopped before the promised length.
        if (avail == 0 && left > 0 && !ended) {
            // Never asks for more than is left of this member, so the next member's bytes do not
            // reach the inflater.
            avail = pkg.read(in.data(), size_t(std::min<int64_t>(left, int64_t(in.size()))));
            left -= int64_t(avail);
            next = in.data();
            ended = avail == 0;
        }
        size_t produced = 0;
        const ZResult r = z.inflate(next, avail, out.data(), out.size(), produced);
        if (r == ZResult::Error)
            return z.checksumFailed() ? std::string("Adler-32 checksum does not match")
                                      : "damaged stream (" + z.message() + ")";
        if (r == ZResult::End) {
            // Whatever is still in the buffer or unread lies between the stream's end and the
            // member's end. With 10 bytes buffered and 5 unread, the message says 15.
            if (avail + uint64_t(left) > 0)
                return "stream ends " + std::to_string(int64_t(avail) + left) + " bytes before its packed size";
            return std::nullopt;
        }
        // No output, no input and none to come: without this test the loop would never end on a
        // stream that is cut short.
        if (produced == 0 && avail == 0 && (left == 0 || ended)) return "stream is truncated";
    }
}

// The catalogue stream, package bytes [pos, pos + length), inflated as it is
// read, for the engine's own catalogue parser. Past kMaxCatalogueTextBytes
// of text, or on a damaged stream, it throws: the catalogue is bad.
class CatalogueSource : public ByteSource {
public:
    CatalogueSource(HostFile& pkg, int64_t pos, int64_t length) : pkg_(pkg), left_(length) {
        if (length <= 0) throw InputError("catalogue: packed size is not positive");
        pkg_.seek(pos);
    }
    size_t read(void* buffer, size_t count) override {
        auto* outp = static_cast<unsigned char*>(buffer);
        for (;;) {
            if (done_) return 0;
            if (avail_ == 0 && left_ > 0) {
                avail_ = pkg_.read(in_.data(), size_t(std::min<int64_t>(left_, int64_t(in_.size()))));
                left_ = avail_ == 0 ? 0 : left_ - int64_t(avail_);
                next_ = in_.data();
            }
            size_t produced = 0;
            const ZResult r = z_.inflate(next_, avail_, outp, count, produced);
            text_ += int64_t(produced);
            if (text_ > kMaxCatalogueTextBytes)
                throw InputError("catalogue: more than " + std::to_string(kMaxCatalogueTextBytes) +
                                 " bytes once inflated (damaged)");
            if (r == ZResult::Error)
                throw InputError(z_.checksumFailed() ? std::string("catalogue: Adler-32 checksum does not match")
                                                     : "catalogue: damaged stream (" + z_.message() + ")");
            if (r == ZResult::End) done_ = true;
            if (produced > 0) return produced;
            if (!done_ && avail_ == 0 && left_ == 0) throw InputError("catalogue: stream is truncated");
        }
    }

private:
    HostFile& pkg_;
    Inflater z_;
    std::vector<unsigned char> in_ = std::vector<unsigned char>(64 * 1024);
    const unsigned char* next_ = nullptr;
    size_t avail_ = 0;
    int64_t left_;
    int64_t text_ = 0;
    bool done_ = false;
};

// What is wrong with a header the engine refused, in the tool's words: the
// header is a number, its digits stored encoded, ended by "x".
std::string headerProblem(const fs::path& path) {
    HostSource src(path);
    char buf[64];
    const size_t n = src.read(buf, sizeof buf);
    if (n == 0 || buf[0] == '\r' || buf[0] == 26) return "header missing: the file is empty or starts a new line";
    for (size_t i = 0; i < n; ++i) {
        const char c = buf[i];
        if (i > 0 && (c == 'x' || c == 'X')) return "header is larger than a 32-bit number";
        if (c == '\r' || c == 26) return "header is not ended by \"x\" on the first line";
        if (c < '0' || c > '9') {
            const std::string shown =
                c >= ' ' && c < 127 ? "'" + std::string(1, c) + "'" : "byte " + std::to_string(uint8_t(c));
            return "header is not a number (" + shown + " at offset " + std::to_string(i) + " is not a digit)";
        }
    }
    return n == sizeof buf ? "header is larger than a 32-bit number" : "header is not ended by \"x\"";
}

// The package header as the engine reads it, or an InputError in English.
PackageHeader readHeader(const fs::path& path) {
    HostSource src(path);
    try {
        return ReadPackageHeader(src);
    } catch (const ConvertError&) {
        throw InputError(headerProblem(path));
    }
}

int list(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) throw InputError(path.string() + ": " + ec.message());
    HostFile pkg(path, "rb");

    // The engine's own readers: the header, then the catalogue entry by entry.
    const PackageHeader header = readHeader(path);
    CatalogueSource text(pkg, header.digitCount, int64_t{header.catalogueEnd} - header.digitCount);
    CatalogueParser catalogue(text);

    // Each entry is printed, then its member checked through a second handle
    // on the package (the first one feeds the catalogue).
    HostFile members(path, "rb");
    int64_t pos = header.catalogueEnd;
    CatalogueFields e;
    int count = 0;
    Progress progress("tvmpack list");
    while (catalogue.next(e)) {
        ++count;
        const std::string& p = e.text[CatalogueFields::Path];
        const std::string name = "member " + std::to_string(count) + " (" + cp1252ToUtf8(p) +
                                 (e.tooLong[CatalogueFields::Path] ? "..." : "") + ")";
        int32_t packed = 0, date = 0, attr = 0;
        if (e.tooLong[CatalogueFields::PackedSize] || !ParseCatalogueInt(e.text[CatalogueFields::PackedSize], packed))
            throw InputError(name + ": packed size is not a number");
        if (e.tooLong[CatalogueFields::Attributes] || !ParseCatalogueInt(e.text[CatalogueFields::Attributes], attr))
            throw InputError(name + ": attributes is not a number");
        if (e.tooLong[CatalogueFields::FileDate] || !ParseCatalogueInt(e.text[CatalogueFields::FileDate], date))
            date = 0;
        if (e.tooLong[CatalogueFields::Path]) throw InputError(name + ": path longer than the catalogue allows");
        progress.clear();
        if (count == 1) std::cout << "PATH\tPACKED\tDATE\tATTRIBUTES\n";
        std::cout << cp1252ToUtf8(p) << '\t' << packed << '\t' << formatDate(date) << '\t' << attr << '\n';
        if (progress.on()) std::cout.flush();
        progress.show("checking member " + std::to_string(count) + ", " + percent(uint64_t(pos), size) + " of " +
                      megabytes(size));
        if (auto bad = checkStream(members, pos, packed)) throw InputError(name + ": " + *bad);
        pos += packed;
    }
    progress.clear();
    char trailer[3] = {};
    if (int64_t(size) < pos + 3) throw InputError("trailer \"654\" missing");
    pkg.seek(int64_t(size) - 3);
    if (pkg.read(trailer, 3) != 3 || std::memcmp(trailer, kPackageTrailer, 3) != 0)
        throw InputError("trailer \"654\" missing");
    std::cout << count << " members, every stream whole";
    if (int64_t(size) != pos + 3) std::cout << ", " << (int64_t(size) - pos - 3) << " unused bytes before the trailer";
    std::cout << '\n';
    return 0;
}

// Says on standard error when members go elsewhere than the installation
// folder given: each catalogue path starts with a macro, which the
// computer's registry decides, and only <INSTALLDIR> is the folder given.
// The catalogue of the package on the host is read again for it, a member at
// a time (a package may hold hundreds of thousands); nothing is said when it
// cannot be read.
void tellDestinations(const fs::path& package, std::string installDir) {
    while (installDir.size() > 1 && installDir.back() == '\\') installDir.pop_back();
    const std::string under = upperAscii(installDir) + "\\";
    size_t members = 0, outside = 0;
    std::string example;
    try {
        const PackageHeader header = readHeader(package);
        HostFile pkg(package, "rb");
        CatalogueSource text(pkg, header.digitCount, int64_t{header.catalogueEnd} - header.digitCount);
        CatalogueParser catalogue(text);
        CatalogueFields e;
        while (catalogue.next(e)) {
            if (e.tooLong[CatalogueFields::Path]) continue;
            ++members;
            const std::string& p = e.text[CatalogueFields::Path];
            if (upperAscii(ExpandMacros(p)).starts_with(under)) continue;
            if (outside++ == 0 && p.find('>') != std::string::npos) {
                const std::string macro = p.substr(0, p.find('>') + 1);
                example = " (" + cp1252ToUtf8(macro) + " is " + cp1252ToUtf8(ExpandMacros(macro)) + ")";
            }
        }
    } catch (const std::exception&) {
        return;
    }
    if (outside == 0) return;
    std::cerr << "tvmpack: " << outside << " of " << members << " members go outside " << cp1252ToUtf8(installDir)
              << ": the package's macros decide where its members go" << example << '\n';
}

// The summary line of an expansion; true when at least one member was
// written, or the package has none.
bool tellTally(const ExpansionTally& t) {
    const int skipped = t.unreachable + t.refused + t.tooLong;
    const int written = t.written + t.damaged;
    std::string line = "tvmpack: " + std::to_string(written) + (written == 1 ? " member" : " members") + " written";
    if (t.damaged) line += " (" + std::to_string(t.damaged) + " of them from a damaged stream)";
    line += ", " + std::to_string(skipped) + " skipped";
    std::vector<std::string> why;
    if (t.unreachable) why.push_back(std::to_string(t.unreachable) + " destination unreachable");
    if (t.refused) why.push_back(std::to_string(t.refused) + " refused");
    if (t.tooLong) why.push_back(std::to_string(t.tooLong) + " too long");
    for (size_t i = 0; i < why.size(); ++i) line += (i ? ", " : " (") + why[i];
    if (!why.empty()) line += ")";
    std::cerr << line << '\n';
    return written > 0 || skipped == 0;
}

int expand(const std::string& packageArg, const std::string& installDirArg) {
    auto session = std::make_shared<platform::Session>(platform::World::load(platform::defaultWorldLocation()));
    platform::installSession(session);
    const std::string package = utf8ToCp1252(packageArg);
    const std::string installDir = utf8ToCp1252(installDirArg);
    std::optional<ExpansionProgress> progress;
    progress.emplace(package);
    ExpansionTally tally;
    const bool found = ExpandPackage(package, installDir, &tally);
    progress.reset();
    if (!found)
        throw InputError("no package at " + packageArg + " on " + cp1252ToUtf8(session->computerName()) +
                         (win::GetLastError() == win::ERROR_ACCESS_DENIED
                              ? " (access denied: not a file, or a link that leads out of the world)"
                              : ""));
    if (auto resolved = win::ResolvePath(package)) tellDestinations(resolved->host, installDir);
    return tellTally(tally) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Makes, lists and expands the package files of the Tavelmo suite.", "tvmpack"};
    tvm::tools::setUpTool(app);
    app.require_subcommand(1);

    std::string out;
    std::optional<fs::path> manifest, tree;
    int level = 6;
    CLI::App* buildCommand = app.add_subcommand("build", "Make a package from a manifest or a folder tree");
    buildCommand->add_option("OUT", out, "The package file to write")->required()->type_name("FILE");
    CLI::Option_group* source = buildCommand->add_option_group("source", "Where the members come from (one of)");
    source
        ->add_option("--manifest", manifest,
                     "A manifest: SOURCE, DESTINATION, DATE, ATTRIBUTES per line, tab-separated")
        ->type_name("FILE");
    source->add_option("--tree", tree, "A folder whose first level is named after macros: TREE/TVMDIR/bin/x.exe")
        ->type_name("DIR");
    source->require_option(1);
    buildCommand->add_option("--level", level, "zlib compression level, 0 to 9 (default 6)")
        ->type_name("N")
        ->check(CLI::Range(0, 9).description(""));

    std::string listed;
    CLI::App* listCommand = app.add_subcommand("list", "Print the catalogue and check every member stream");
    listCommand->add_option("PACKAGE", listed, "The package file (a host path)")->required()->type_name("");

    std::string package, installDir;
    CLI::App* expandCommand = app.add_subcommand(
        "expand", "Expand a package on the running computer of the world ($TVM_WORLD or the default one)");
    expandCommand->add_option("PACKAGE", package, "The package, a Windows path there (D:\\data.dat)")
        ->required()
        ->type_name("");
    expandCommand->add_option("INSTALLDIR", installDir, "The installation folder, a Windows path (c:\\tavelmo)")
        ->required()
        ->type_name("");

    if (const int code = tvm::tools::parseCommandLine(app, argc, argv); code >= 0) return code;
    try {
        if (buildCommand->parsed()) return build(out, manifest, tree, level);
        if (listCommand->parsed()) return list(listed);
        return expand(package, installDir);
    } catch (const std::exception& e) {
        std::cerr << "tvmpack: " << tvm::tools::englishText(e) << '\n';
    }
    return 1;
}
