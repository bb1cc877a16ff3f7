#include "package/package_expand.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>

#include "package/decompress.h"
#include "package/package_format.h"
#include "package/system_folders.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace tvm::package {

namespace {

std::string g_workDir;
unsigned char g_copyBuffer[kCopyBlockSize];

constexpr char kCtrlZ = 26;

// The package and the member stream file are read and written through a
// larger host buffer, so that the 2048-byte blocks of the copy do not each
// cost a system call; the copy itself is unchanged.
constexpr size_t kHostBufferSize = 64 * 1024;
char g_readAhead[kHostBufferSize];
char g_writeBehind[kHostBufferSize];

class PackageReader {
public:
    explicit PackageReader(win::File& f) : f_(f) {}
    void seek(int64_t offset) {
        // A seek inside what is already buffered moves within the buffer.
        if (offset >= start_ && offset <= start_ + int64_t(len_)) {
            at_ = size_t(offset - start_);
            return;
        }
        f_.seek(offset);
        start_ = offset;
        at_ = len_ = 0;
    }
    size_t read(void* buffer, size_t count) {
        if (at_ == len_) {
            start_ += int64_t(len_);
            at_ = 0;
            len_ = f_.read(g_readAhead, sizeof g_readAhead);
            if (len_ == 0) return 0;
        }
        const size_t n = std::min(count, len_ - at_);
        std::memcpy(buffer, g_readAhead + at_, n);
        at_ += n;
        return n;
    }

private:
    win::File& f_;
    int64_t start_ = 0;  // file offset of g_readAhead[0]
    size_t at_ = 0, len_ = 0;
};

class StreamWriter {
public:
    explicit StreamWriter(win::File& f) : f_(f) {}
    void write(const void* buffer, size_t count) {
        if (len_ + count > sizeof g_writeBehind) flush();
        std::memcpy(g_writeBehind + len_, buffer, count);
        len_ += count;
    }
    void flush() {
        if (len_ > 0) f_.write(g_writeBehind, len_);
        len_ = 0;
    }

private:
    win::File& f_;
    size_t len_ = 0;
};

// Copies package bytes [pos, end) to `out` in blocks of at most 2048 bytes,
// stopping early when the package runs out; `pos` follows what was copied.
void copyStream(PackageReader& package, win::File& outFile, int64_t& pos, int64_t end) {
    StreamWriter out(outFile);
    while (pos < end) {
        const int64_t want = std::min<int64_t>(end - pos, kCopyBlockSize);
        const size_t got = package.read(g_copyBuffer, static_cast<size_t>(want));
        if (got == 0) break;
        out.write(g_copyBuffer, got);
        pos += static_cast<int64_t>(got);
    }
    out.flush();
}

// StrToInt of a catalogue field: optional sign and decimal digits, signed 32-bit.
bool parseInt32(const std::string& s, int32_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t toInt32(const std::string& s) {
    int32_t v = 0;
    if (!parseInt32(s, v)) throw ConvertError::notAnInteger(s);
    return v;
}

// Reads bytes one at a time through a small buffer.
class ByteReader {
public:
    explicit ByteReader(win::File& f) : f_(f) {}
    // -1 at the end of the file.
    int next() {
        if (at_ == len_) {
            len_ = f_.read(buf_, sizeof buf_);
            at_ = 0;
            if (len_ == 0) return -1;
        }
        return static_cast<unsigned char>(buf_[at_++]);
    }

private:
    win::File& f_;
    char buf_[512];
    size_t at_ = 0, len_ = 0;
};

// The catalogue text, which ends at the end of the file or at a Ctrl-Z.
class CatalogueText {
public:
    explicit CatalogueText(win::File& f) : in_(f) { fill(); }
    bool atEnd() const { return next_ < 0 || next_ == kCtrlZ; }
    // At the end gives a Ctrl-Z, as a text file does.
    char read() {
        if (atEnd()) return kCtrlZ;
        const char c = static_cast<char>(next_);
        fill();
        return c;
    }
    // One field: up to and including "#" or the end of the text, less its
    // last character (a field that runs into the end thus loses its own).
    std::string field() {
        std::string s;
        for (;;) {
            const char c = read();
            s += c;
            if (c == '#' || atEnd()) break;
        }
        s.pop_back();
        return s;
    }

private:
    void fill() { next_ = in_.next(); }
    ByteReader in_;
    int next_ = -1;
};

// Reads the stored header: the first character of the first line, then every
// following one up to the first "x" or "X". Returns the decoded offset E; D is
// the number of stored characters.
int32_t readHeader(const std::string& packagePath, int64_t& digitCount) {
    win::File f(packagePath, win::File::Mode::Read);
    ByteReader in(f);
    auto endsLine = [](int c) { return c < 0 || c == '\r' || c == kCtrlZ; };

    int c = in.next();
    // An empty package has no header at all.
    if (endsLine(c)) throw ConvertError::notAnInteger("");
    int64_t value = 0;
    digitCount = 0;
    std::string decoded;
    for (;;) {
        // Each stored character is decoded as it comes, so that a long run of
        // non-digits is refused at its first character.
        decoded += DecodeHeaderDigits(std::string(1, static_cast<char>(c)));
        ++digitCount;
        value = value * 10 + (decoded.back() - '0');
        if (value > std::numeric_limits<int32_t>::max()) throw ConvertError::notAnInteger(decoded);
        if (decoded.size() > 64) decoded.erase(0, decoded.size() - 64);
        c = in.next();
        // A first line without "x" after its first character: no header end.
        if (endsLine(c)) throw ConvertError::notAnInteger(decoded);
        if (c == 'x' || c == 'X') break;
    }
    return static_cast<int32_t>(value);
}

std::string folderOf(const std::string& path) {
    const size_t sep = path.find_last_of("\\:");
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// Writes one member from the extracted stream; every failure is passed over.
void writeMember(const std::string& stream, const std::string& dest, int32_t fileDate, int32_t attributes) {
    try {
        const std::string folder = folderOf(dest);
        if (!folder.empty() && !win::DirectoryExists(folder)) win::ForceDirectories(folder);
        if (win::FileExists(dest)) win::DeleteFile(dest);
        DecompressFile(stream, dest);
    } catch (const std::exception&) {
    }
    if (fileDate <= 0) return;
    try {
        bool opened = false;
        try {
            win::File f(dest, win::File::Mode::ReadWrite);
            opened = true;
        } catch (const InOutError&) {
        }
        if (opened) win::SetFileDosDateTime(dest, static_cast<uint32_t>(fileDate));
        win::SetFileAttributes(dest, static_cast<uint32_t>(attributes));
    } catch (const std::exception&) {
    }
}

}  // namespace

std::string DecodeHeaderDigits(const std::string& stored) {
    std::string out = stored;
    for (char& c : out) {
        if (c < '0' || c > '9') throw ConvertError::notAnInteger(std::string(1, c));
        for (int d = 0; d < 10; ++d) {
            if (kHeaderDigitEncode[d] == c) {
                c = static_cast<char>('0' + d);
                break;
            }
        }
    }
    return out;
}

std::string EncodeHeaderDigits(const std::string& digits) {
    std::string out = digits;
    for (char& c : out) c = kHeaderDigitEncode[c - '0'];
    return out;
}

const std::string& WorkDir() {
    return g_workDir;
}

bool ExpandPackage(const std::string& packagePath, const std::string& installDir) {
    SystemFolders& folders = EngineFolders();
    folders.InstallDir = installDir;
    ReadSystemFolders(folders, FolderVariant::Engine);

    g_workDir = folders.WindowsDir + "\\tmp";
    win::ForceDirectories(g_workDir);
    const std::string catalogueText = g_workDir + "\\catalogue0.dat";
    const std::string memberStream = g_workDir + "\\expand.dat";

    if (!win::FileExists(packagePath)) return false;

    int64_t digitCount = 0;
    const int32_t catalogueEnd = readHeader(packagePath, digitCount);

    int64_t pos = digitCount;
    {
        win::File out(kCatalogueStreamFile, win::File::Mode::Create);
        win::File packageFile(packagePath, win::File::Mode::Read);
        PackageReader package(packageFile);
        package.seek(pos);
        copyStream(package, out, pos, catalogueEnd);
    }
    DecompressFile(kCatalogueStreamFile, catalogueText);

    {
        win::File textFile(catalogueText, win::File::Mode::Read);
        CatalogueText text(textFile);
        win::File packageFile(packagePath, win::File::Mode::Read);
        PackageReader package(packageFile);
        package.seek(pos);

        bool first = true;
        while (!text.atEnd()) {
            if (first) {
                text.read();  // lead character
                first = false;
            }
            const std::string dest = ExpandMacros(text.field());
            const std::string sizeField = text.field();
            if (sizeField.empty()) break;
            const int64_t end = int64_t{toInt32(sizeField)} + pos;
            int32_t fileDate = 0;
            if (!parseInt32(text.field(), fileDate)) fileDate = 0;
            const int32_t attributes = toInt32(text.field());

            {
                // The previous member's file is overwritten from its start and
                // cut to the new length: truncating it to nothing first would
                // make the host flush it to disk, and deleting it makes the
                // host's inode allocation slower, member after member.
                win::File out(memberStream, win::FileExists(memberStream) ? win::File::Mode::ReadWrite
                                                                          : win::File::Mode::Create);
                package.seek(pos);
                copyStream(package, out, pos, end);
                out.truncate();
            }
            // A longer destination would be cut to another name: the member
            // is passed over instead, as one that cannot be written.
            if (dest.size() > kMaxPathLength) continue;
            writeMember(memberStream, dest, fileDate, attributes);
        }
    }

    if (win::FileExists(memberStream)) win::DeleteFile(memberStream);
    if (win::FileExists(catalogueText)) win::DeleteFile(catalogueText);
    return true;
}

}  // namespace tvm::package
