#include "package/package_expand.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string_view>

#include "package/decompress.h"
#include "package/package_format.h"
#include "package/system_folders.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/session.h"
#include "platform/work_lock.h"

namespace tvm::package {

namespace {

std::string g_workDir;

constexpr char kCtrlZ = 26;

// The package and the member stream file are read and written through
// larger host buffers, so that the 2048-byte blocks of the copy do not each
// cost a system call; the copy itself is unchanged. A member's stream that
// fits in the read buffer is written to its file straight from there, and
// decompressed from there too instead of being read back: byte for byte
// what the file holds. A longer one, or one the package cuts short, is
// copied through the write buffer and read back from its file, through the
// descriptor it was written through: whatever its path names meanwhile.
constexpr size_t kReadAheadSize = 1024 * 1024;
constexpr size_t kWriteBehindSize = 256 * 1024;
unsigned char g_readAhead[kReadAheadSize];
unsigned char g_writeBehind[kWriteBehindSize];

class PackageReader {
public:
    explicit PackageReader(win::File& f) : f_(f) {}
    void seek(int64_t offset) {
        // A seek inside what is already buffered moves within the buffer.
        if (positioned_ && offset >= start_ && offset <= start_ + int64_t(len_)) {
            at_ = size_t(offset - start_);
            return;
        }
        f_.seek(offset);
        positioned_ = true;
        start_ = offset;
        at_ = len_ = 0;
    }
    // The next `count` bytes (at most kReadAheadSize) in one piece of the
    // buffer, consumed; nullptr, with nothing consumed, when the package
    // ends before them. What is left in the buffer moves to its start to
    // make room.
    const unsigned char* span(size_t count) {
        if (count > kReadAheadSize) return nullptr;
        if (len_ - at_ < count) {
            std::memmove(g_readAhead, g_readAhead + at_, len_ - at_);
            start_ += int64_t(at_);
            len_ -= at_;
            at_ = 0;
            len_ += f_.read(g_readAhead + len_, kReadAheadSize - len_);
            if (len_ < count) return nullptr;
        }
        const unsigned char* p = g_readAhead + at_;
        at_ += count;
        return p;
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
    bool positioned_ = false;  // the file was sought to start_ once
    int64_t start_ = 0;        // file offset of g_readAhead[0]
    size_t at_ = 0, len_ = 0;
};

class StreamWriter {
public:
    explicit StreamWriter(win::File& f) : f_(f) {}
    // Room for the next `count` bytes (at most kCopyBlockSize): a block is
    // read from the package straight into the buffer.
    unsigned char* room(size_t count) {
        if (len_ + count > sizeof g_writeBehind) flush();
        return g_writeBehind + len_;
    }
    // The first `count` bytes of the room are kept.
    void keep(size_t count) { len_ += count; }
    void flush() {
        if (len_ > 0) f_.write(g_writeBehind, len_);
        written_ += len_;
        len_ = 0;
    }
    size_t written() const { return written_; }

private:
    win::File& f_;
    size_t len_ = 0;
    size_t written_ = 0;
};

// Copies package bytes [pos, end) to `out` in blocks of at most 2048 bytes,
// stopping early when the package runs out; `pos` follows what was copied
// and `size` is set to their number. Returns the copied bytes when they are
// all in the read buffer (a whole stream of at most kReadAheadSize bytes),
// else nullptr: the caller reads them back from `out`.
const unsigned char* copyStream(PackageReader& package, win::File& outFile, int64_t& pos, int64_t end, size_t& size) {
    if (end > pos && end - pos <= int64_t{kReadAheadSize}) {
        const auto n = static_cast<size_t>(end - pos);
        if (const unsigned char* whole = package.span(n)) {
            pos = end;
            outFile.write(whole, n);
            size = n;
            return whole;
        }
    }
    StreamWriter out(outFile);
    while (pos < end) {
        const auto want = static_cast<size_t>(std::min<int64_t>(end - pos, kCopyBlockSize));
        const size_t got = package.read(out.room(want), want);
        if (got == 0) break;
        out.keep(got);
        pos += static_cast<int64_t>(got);
    }
    out.flush();
    size = out.written();
    return nullptr;
}

int32_t toInt32(const std::string& s, bool tooLong) {
    int32_t v = 0;
    if (tooLong || !ParseCatalogueInt(s, v)) throw ConvertError::notAnInteger(s);
    return v;
}

// A win::File as a byte source.
class FileSource : public ByteSource {
public:
    explicit FileSource(win::File& f) : f_(f) {}
    size_t read(void* buffer, size_t count) override { return f_.read(buffer, count); }

private:
    win::File& f_;
};

int32_t readHeader(win::File& f, int64_t& digitCount) {
    FileSource in(f);
    const PackageHeader h = ReadPackageHeader(in);
    digitCount = h.digitCount;
    return h.catalogueEnd;
}

std::chrono::milliseconds g_lockWait{60000};

// The length of the folder part of a path, its last separator included (0
// for none).
size_t folderLength(const std::string& path) {
    const size_t sep = path.find_last_of("\\:");
    return sep == std::string::npos ? 0 : sep + 1;
}

// A name that stays as it is in a path: not empty, no trailing dot or
// blank (which Windows drops, "." and ".." included).
bool plainName(std::string_view name) { return !name.empty() && name.back() != '.' && name.back() != ' '; }

// The member stream file, opened for writing: the one there, else a new one.
win::File openMemberStream(const std::string& path) { return win::FileAt(path).openOrCreate(); }

// The member stream file, re-created for every member. It is opened once
// and kept open for the whole expansion, each member's stream written over
// the previous one from its start; the journal gets the same line for every
// member as if the file had been closed and opened again. Truncating it to
// nothing first would make the host flush it to disk, and deleting it makes
// the host's inode allocation slower, member after member. A stream shorter
// than the file leaves the previous streams' tail after it until something
// could see it: the stream read back from the file, an expansion that stops
// (the file then holds exactly the last stream, as if cut every time), or a
// world whose drives may have a capacity (where the tail would count as
// bytes in use); the file is deleted at the end of an expansion that goes
// through, tail and all. Cutting it for every member cost the host more
// than writing the stream.
class MemberStreamFile {
public:
    explicit MemberStreamFile(const std::string& path) : path_(path) {}
    ~MemberStreamFile() {
        // An expansion that stops leaves the last stream alone in the file.
        try {
            cutTail();
        } catch (const std::exception&) {
        }
    }
    MemberStreamFile(const MemberStreamFile&) = delete;
    MemberStreamFile& operator=(const MemberStreamFile&) = delete;

    // A member deleted a file that may be the one held.
    void fileDeleted() { mayBeUnlinked_ = true; }

    // Copies package bytes [pos, end) into the file (see copyStream).
    const unsigned char* put(PackageReader& package, int64_t& pos, int64_t end, size_t& size) {
        // A member written over the working file deleted the one held: the
        // next stream goes to the file its path names, as a file created
        // again for every member would. Only a member that deleted a file
        // the layer could not tell from it can have done so: the held one
        // is looked at after those alone.
        if (file_.isOpen() && mayBeUnlinked_ && unlinked()) file_.close();
        mayBeUnlinked_ = false;
        if (!file_.isOpen()) {
            file_ = openMemberStream(path_);
            length_ = file_.size();
            tailWaits_ = !file_.lengthCounts();
        } else {
            file_.seek(0);
        }
        stream_ = -1;
        const unsigned char* data = nullptr;
        try {
            data = copyStream(package, file_, pos, end, size);
        } catch (...) {
            // What was copied stays, without the previous member's tail.
            try {
                file_.truncate();
            } catch (const std::exception&) {
            }
            length_ = -1;
            throw;
        }
        stream_ = static_cast<int64_t>(size);
        if (length_ < 0 || stream_ < length_) {
            if (data && tailWaits_) {
                file_.recordWritten();
                return data;  // the tail waits (length_ stays the file's)
            }
            file_.truncate();
        }
        length_ = stream_;
        file_.recordWritten();
        return data;
    }

    // The file the last stream was copied to, open for reading it back.
    win::File& file() { return file_; }

private:
    bool unlinked() const {
        struct stat st {};
        return file_.nativeHandle() >= 0 && ::fstat(file_.nativeHandle(), &st) == 0 && st.st_nlink == 0;
    }
    // The file ends with the last stream, as the journal line recorded for
    // it says already.
    void cutTail() {
        if (!file_.isOpen() || stream_ < 0 || (length_ >= 0 && length_ <= stream_)) return;
        file_.seek(stream_);
        file_.truncateRecorded();
        length_ = stream_;
    }

    const std::string& path_;
    win::File file_;
    int64_t length_ = 0;   // the file's length; -1 when not known
    int64_t stream_ = -1;  // the last stream's length; -1 while one is copied
    bool tailWaits_ = false;
    bool mayBeUnlinked_ = false;
};

// Where a member's stream is: its working file, open, and the same bytes
// in memory when they are still there (data non-null).
struct MemberStream {
    win::File& file;
    const unsigned char* data = nullptr;
    size_t size = 0;
};

enum class MemberOutcome { Written, Damaged, Unreachable, Refused, TooLong };

// Why a member's file could not be made, from the error the world gave.
MemberOutcome failureOutcome(uint32_t error = win::GetLastError()) {
    switch (error) {
        case win::ERROR_PATH_NOT_FOUND:
        case win::ERROR_NOT_READY:
        case win::ERROR_BAD_NETPATH:
        case win::ERROR_BAD_NET_NAME:
        case win::ERROR_NETNAME_DELETED: return MemberOutcome::Unreachable;
        case win::ERROR_FILENAME_EXCED_RANGE: return MemberOutcome::TooLong;
        default: return MemberOutcome::Refused;
    }
}

void count(ExpansionTally* tally, MemberOutcome outcome) {
    if (!tally) return;
    switch (outcome) {
        case MemberOutcome::Written: ++tally->written; break;
        case MemberOutcome::Damaged: ++tally->damaged; break;
        case MemberOutcome::Unreachable: ++tally->unreachable; break;
        case MemberOutcome::Refused: ++tally->refused; break;
        case MemberOutcome::TooLong: ++tally->tooLong; break;
    }
}

// Writes one member from the extracted stream; every failure is passed over,
// and told by the outcome. `deleted`: a file deleted at its destination may
// have been the working file.
MemberOutcome writeMember(const MemberStream& stream, const std::string& dest, int32_t fileDate, int32_t attributes,
                          bool& deleted) {
    MemberOutcome outcome = MemberOutcome::Refused;
    // The date is set only on a file that opens for writing. One the
    // decompression created (it opens it so) needs no second opening to
    // tell: only a decompression that failed before it leaves that open.
    bool writable = false;
    // The destination's path is looked up once for the steps below, once
    // its folder is there.
    std::optional<win::FileAt> at;
    try {
        const size_t folder = folderLength(dest);
        at.emplace(dest);
        // Its folder is made when the lookup did not find it (for a plain
        // last name the two are the same folder); ForceDirectories asks
        // after it first, and makes nothing when it is there.
        if (folder > 0 && !(plainName(std::string_view(dest).substr(folder)) && at->folderFound())) {
            win::ForceDirectories(dest.substr(0, folder));
            at.emplace(dest);  // through the folders just made
        }
        // A file there is deleted: anything else, or nothing, stays. The
        // member is then written through the catalogue's name, not through
        // the entry its name found (another letter case, a short name):
        // FileAt takes the name as given once its entry is deleted.
        deleted = at->deleteFile() && at->deletedMayBe(stream.file);
        try {
            if (stream.data) {
                DecompressBytes(stream.data, stream.size, *at);
            } else {
                stream.file.seek(0);
                DecompressFile(stream.file, *at);
            }
            writable = true;
            outcome = MemberOutcome::Written;
        } catch (const FileOpenError&) {
            outcome = failureOutcome();
        } catch (const FileCreateError&) {
            outcome = failureOutcome();
        } catch (const DecompressionError&) {
            writable = true;  // damaged stream: the file was created
            outcome = MemberOutcome::Damaged;
        } catch (const InOutError& e) {
            writable = true;  // the file was created, then not written whole (a full drive...)
            outcome = failureOutcome(e.code());
        } catch (const std::exception&) {
            writable = true;  // unreadable stream: the file was created
            outcome = MemberOutcome::Damaged;
        }
    } catch (const std::exception&) {
        outcome = failureOutcome();
    }
    if (fileDate <= 0) return outcome;
    try {
        if (!at) at.emplace(dest);
        bool opened = writable;
        if (!opened) {
            try {
                win::File f(dest, win::File::Mode::ReadWrite);
                opened = true;
            } catch (const InOutError&) {
            }
        }
        if (opened) at->setFileDosDateTime(static_cast<uint32_t>(fileDate));
        at->setFileAttributes(static_cast<uint32_t>(attributes));
    } catch (const std::exception&) {
    }
    return outcome;
}

}  // namespace

std::string DecodeHeaderDigits(const std::string& stored) {
    std::string out = stored;
    for (char& c : out) {
        if (c < '0' || c > '9') throw ConvertError::notAnInteger(std::string(1, c));
        for (int d = 0; d < 10; ++d) {
            if (kHeaderDigitEncode[static_cast<size_t>(d)] == c) {
                c = static_cast<char>('0' + d);
                break;
            }
        }
    }
    return out;
}

bool ParseCatalogueInt(const std::string& s, int32_t& value) {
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

PackageHeader ReadPackageHeader(ByteSource& package) {
    char buf[512];
    size_t at = 0, len = 0;
    auto next = [&]() -> int {
        if (at == len) {
            len = package.read(buf, sizeof buf);
            at = 0;
            if (len == 0) return -1;
        }
        return static_cast<unsigned char>(buf[at++]);
    };
    auto endsLine = [](int c) { return c < 0 || c == '\r' || c == kCtrlZ; };

    int c = next();
    // An empty package has no header at all.
    if (endsLine(c)) throw ConvertError::notAnInteger("");
    PackageHeader h;
    int64_t value = 0;
    std::string decoded;
    for (;;) {
        // Each stored character is decoded as it comes, so that a long run of
        // non-digits is refused at its first character.
        decoded += DecodeHeaderDigits(std::string(1, static_cast<char>(c)));
        ++h.digitCount;
        value = value * 10 + (decoded.back() - '0');
        if (value > std::numeric_limits<int32_t>::max()) throw ConvertError::notAnInteger(decoded);
        if (decoded.size() > 64) decoded.erase(0, decoded.size() - 64);
        c = next();
        // A first line without "x" after its first character: no header end.
        if (endsLine(c)) throw ConvertError::notAnInteger(decoded);
        if (c == 'x' || c == 'X') break;
    }
    h.catalogueEnd = static_cast<int32_t>(value);
    return h;
}

CatalogueParser::CatalogueParser(ByteSource& text) : in_(text) { next_ = nextByte(); }

int CatalogueParser::nextByte() {
    if (at_ == len_) {
        len_ = in_.read(buf_, sizeof buf_);
        at_ = 0;
        if (len_ == 0) return -1;
    }
    return static_cast<unsigned char>(buf_[at_++]);
}

bool CatalogueParser::atEnd() const { return next_ < 0 || next_ == kCtrlZ; }

// At the end gives a Ctrl-Z, as a text file does.
char CatalogueParser::read() {
    if (atEnd()) return kCtrlZ;
    const char c = static_cast<char>(next_);
    next_ = nextByte();
    return c;
}

// One field: up to and including "#" or the end of the text, less its last
// character (a field that runs into the end thus loses its own). Only its
// first kMaxCatalogueFieldLength characters are kept. The characters between
// terminators are taken from the buffer a run at a time.
void CatalogueParser::field(std::string& out, bool& tooLong) {
    out.clear();
    size_t count = 0;  // characters of the field, its last one included
    const auto take = [&](const char* p, size_t n) {
        count += n;
        const size_t room = kMaxCatalogueFieldLength + 1 - out.size();
        out.append(p, std::min(n, room));
    };
    if (atEnd()) {
        count = 1;  // the Ctrl-Z a text file gives at its end
    } else {
        for (;;) {
            const char c = static_cast<char>(next_);
            take(&c, 1);
            if (c == '#') {
                next_ = nextByte();
                break;
            }
            const char* from = buf_ + at_;
            const char* to = buf_ + len_;
            // The first "#" or Ctrl-Z: memchr twice rather than a loop of
            // our own, which the fuzzing build would instrument byte by byte.
            const auto* hash = static_cast<const char*>(std::memchr(from, '#', static_cast<size_t>(to - from)));
            const char* end = hash ? hash : to;
            const auto* ctrlZ = static_cast<const char*>(std::memchr(from, kCtrlZ, static_cast<size_t>(end - from)));
            const char* stop = ctrlZ ? ctrlZ : end;
            take(from, static_cast<size_t>(stop - from));
            at_ += static_cast<size_t>(stop - from);
            next_ = nextByte();
            if (atEnd()) break;
        }
    }
    tooLong = count - 1 > kMaxCatalogueFieldLength;
    out.resize(std::min(count - 1, kMaxCatalogueFieldLength));
}

bool CatalogueParser::next(CatalogueFields& e) {
    if (done_ || atEnd()) return false;
    if (first_) {
        read();  // lead character
        first_ = false;
    }
    field(e.text[CatalogueFields::Path], e.tooLong[CatalogueFields::Path]);
    field(e.text[CatalogueFields::PackedSize], e.tooLong[CatalogueFields::PackedSize]);
    if (e.text[CatalogueFields::PackedSize].empty() && !e.tooLong[CatalogueFields::PackedSize]) {
        done_ = true;
        return false;
    }
    field(e.text[CatalogueFields::FileDate], e.tooLong[CatalogueFields::FileDate]);
    field(e.text[CatalogueFields::Attributes], e.tooLong[CatalogueFields::Attributes]);
    return true;
}

std::chrono::milliseconds ExpansionLockWait() { return g_lockWait; }
void SetExpansionLockWait(std::chrono::milliseconds wait) { g_lockWait = wait; }

const std::string& WorkDir() { return g_workDir; }

bool ExpandPackage(const std::string& packagePath, const std::string& installDir, ExpansionTally* tally) {
    // The working files are this computer's, for the whole expansion.
    const platform::WorkLock lock(platform::session().computerName(), g_lockWait);
    // Many members land in the same folders: their names are looked up in
    // an index rather than by reading each folder again for every member.
    const win::FolderIndexScope folderIndex;
    // The journal lines of the members are appended in large writes, all of
    // them by the time the expansion returns or throws.
    const platform::JournalBatch journalBatch;

    SystemFolders& folders = EngineFolders();
    folders.InstallDir = installDir;
    ReadSystemFolders(folders, FolderVariant::Engine);

    g_workDir = folders.WindowsDir + "\\tmp";
    win::ForceDirectories(g_workDir);
    const std::string catalogueText = g_workDir + "\\catalogue0.dat";
    const std::string memberStream = g_workDir + "\\expand.dat";

    // The package is looked up and opened once for its header, its catalogue
    // and its members.
    win::FileAt packageAt(packagePath);
    if (!packageAt.fileExists()) return false;
    win::File packageFile = packageAt.open(win::File::Mode::Read);
    int64_t digitCount = 0;
    const int32_t catalogueEnd = readHeader(packageFile, digitCount);

    int64_t pos = digitCount;
    {
        win::File out(kCatalogueStreamFile, win::File::Mode::Create);
        PackageReader package(packageFile);
        package.seek(pos);
        size_t size = 0;
        copyStream(package, out, pos, catalogueEnd, size);
    }
    // A catalogue that inflates beyond the cap is damaged: its working file
    // stops there.
    DecompressFile(kCatalogueStreamFile, catalogueText, kMaxCatalogueTextBytes);

    {
        win::File textFile(catalogueText, win::File::Mode::Read);
        FileSource textSource(textFile);
        CatalogueParser catalogue(textSource);
        PackageReader package(packageFile);
        package.seek(pos);
        MemberStreamFile streamFile(memberStream);

        CatalogueFields e;
        while (catalogue.next(e)) {
            // A path field beyond the field cap is longer than any destination.
            const std::string dest =
                e.tooLong[CatalogueFields::Path] ? std::string() : ExpandMacros(e.text[CatalogueFields::Path]);
            const int64_t end =
                int64_t{toInt32(e.text[CatalogueFields::PackedSize], e.tooLong[CatalogueFields::PackedSize])} + pos;
            int32_t fileDate = 0;
            if (e.tooLong[CatalogueFields::FileDate] || !ParseCatalogueInt(e.text[CatalogueFields::FileDate], fileDate))
                fileDate = 0;
            const int32_t attributes =
                toInt32(e.text[CatalogueFields::Attributes], e.tooLong[CatalogueFields::Attributes]);

            package.seek(pos);
            size_t streamSize = 0;
            const unsigned char* streamData = streamFile.put(package, pos, end, streamSize);
            const MemberStream stream{streamFile.file(), streamData, streamSize};
            // A longer destination would be cut to another name: the member
            // is passed over instead, as one that cannot be written.
            if (e.tooLong[CatalogueFields::Path] || dest.size() > kMaxPathLength) {
                count(tally, MemberOutcome::TooLong);
                continue;
            }
            bool deleted = false;
            count(tally, writeMember(stream, dest, fileDate, attributes, deleted));
            if (deleted) streamFile.fileDeleted();
        }
    }

    // Each working file is looked up once to be deleted.
    for (const std::string* working : {&memberStream, &catalogueText}) {
        win::FileAt f(*working);
        if (f.fileExists()) f.deleteFile();
    }
    return true;
}

}  // namespace tvm::package
