// Windows paths onto world folders, and the file operations over them.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "platform/errors.h"
#include "platform/volume/folder/folder_view.h"
#include "platform/host/host_io.h"
#include "platform/journal.h"
#include "platform/session.h"
#include "platform/volume/smb/smb_client.h"
#include "platform/volume/folder/folder_volume.h"
#include "platform/files_edge.h"
#include "platform/text.h"

namespace tvm::win {

namespace {
thread_local uint32_t lastError = ERROR_SUCCESS;
}

uint32_t GetLastError() { return lastError; }
void SetLastError(uint32_t code) { lastError = code; }

namespace detail {

namespace {

constexpr size_t kMaxPath = 259;  // MAX_PATH less the terminating NUL
constexpr size_t kMaxComponent = 255;
constexpr size_t kMaxInput = 4096;  // bounds the work on absurd input

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool validComponent(std::string_view c) {
    for (char ch : c) {
        if (static_cast<unsigned char>(ch) < 32) return false;
        switch (ch) {
            case '<':
            case '>':
            case ':':
            case '"':
            case '|':
            case '?':
            case '*': return false;
            default: break;
        }
    }
    return true;
}

// Folds the segments of `rest` onto `into`, the Windows way.
bool foldSegments(std::string_view rest, std::vector<std::string>& into, bool validate, uint32_t& error) {
    into.reserve(into.size() + static_cast<size_t>(std::count(rest.begin(), rest.end(), '\\')) + 1);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view seg = rest.substr(start, end - start);
        start = end + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!into.empty()) into.pop_back();  // never above the root
            continue;
        }
        // Windows drops trailing dots and blanks of a name ("a.txt." is "a.txt").
        while (!seg.empty() && (seg.back() == '.' || seg.back() == ' ')) seg.remove_suffix(1);
        if (seg.empty()) continue;
        if (validate) {
            if (!validComponent(seg)) {
                error = ERROR_INVALID_NAME;
                return false;
            }
            if (seg.size() > kMaxComponent) {
                error = ERROR_FILENAME_EXCED_RANGE;
                return false;
            }
        }
        into.emplace_back(seg);
    }
    return true;
}

std::optional<ParsedPath> parseAbsolute(std::string_view p, bool validate, uint32_t& error, const ParsedPath* base) {
    ParsedPath out;
    std::string_view rest;
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        const size_t s = p.find('\\', 2);
        out.unc = true;
        out.server = p.substr(2, s == std::string_view::npos ? std::string_view::npos : s - 2);
        if (out.server.empty() || out.server == "?" || out.server == ".") {
            error = ERROR_INVALID_NAME;  // device namespaces do not exist here
            return std::nullopt;
        }
        if (s != std::string_view::npos) {
            const size_t t = p.find('\\', s + 1);
            out.share = p.substr(s + 1, t == std::string_view::npos ? std::string_view::npos : t - s - 1);
            if (t != std::string_view::npos) rest = p.substr(t + 1);
        }
        if (validate && (!validComponent(out.server) || !validComponent(out.share))) {
            error = ERROR_INVALID_NAME;
            return std::nullopt;
        }
    } else if (p.size() >= 2 && p[1] == ':') {
        if (!isLetter(p[0])) {
            error = ERROR_INVALID_NAME;
            return std::nullopt;
        }
        out.drive = p[0];
        rest = p.substr(2);
        if (!rest.empty() && rest[0] == '\\') {
            rest.remove_prefix(1);
        } else if (base && !base->unc && upperChar(base->drive) == upperChar(p[0])) {
            // "C:name" is relative to the current folder when it is on C:.
            out.components = base->components;
        }
    } else if (base) {
        out = *base;
        if (!p.empty() && p[0] == '\\') {
            out.components.clear();
            rest = p.substr(1);
        } else {
            rest = p;
        }
    } else {
        error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    if (!foldSegments(rest, out.components, validate, error)) return std::nullopt;
    return out;
}

}  // namespace

std::string ParsedPath::rootText() const {
    if (unc) return "\\\\" + server + (share.empty() ? std::string() : "\\" + share + "\\");
    return std::string(1, drive) + ":\\";
}

size_t ParsedPath::textSize() const {
    size_t n = unc ? 2 + server.size() + (share.empty() ? 0 : share.size() + 2) : 3;
    for (const auto& c : components) n += c.size();
    return n + (components.empty() ? 0 : components.size() - 1);
}

std::string ParsedPath::text() const {
    std::string s = rootText();
    s.reserve(textSize());
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) s += '\\';
        s += components[i];
    }
    return s;
}

std::optional<ParsedPath> parsePath(const std::string& path, bool validate, uint32_t& error) {
    if (path.empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    if (path.size() > kMaxInput) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return std::nullopt;
    }
    if (path.find('\0') != std::string::npos) {
        error = ERROR_INVALID_NAME;
        return std::nullopt;
    }
    // Slashes are separators too; the text is copied only to turn them.
    std::string turned;
    std::string_view p = path;
    if (path.find('/') != std::string::npos) {
        turned = path;
        std::replace(turned.begin(), turned.end(), '/', '\\');
        p = turned;
    }
    const bool absolute =
        (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') || (p.size() >= 3 && p[1] == ':' && p[2] == '\\');
    std::optional<ParsedPath> result;
    if (absolute) {
        result = parseAbsolute(p, validate, error, nullptr);
    } else {
        std::string cwd = platform::session().currentDirectory();
        std::replace(cwd.begin(), cwd.end(), '/', '\\');
        uint32_t ignored = 0;
        auto base = parseAbsolute(cwd, false, ignored, nullptr);
        if (!base) base = parseAbsolute("C:\\", false, ignored, nullptr);
        result = parseAbsolute(p, validate, error, &*base);
    }
    if (result && validate && result->textSize() > kMaxPath) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return std::nullopt;
    }
    return result;
}

std::optional<Target> resolveTarget(const std::string& path) {
    uint32_t error = 0;
    auto parsed = parsePath(path, true, error);
    if (!parsed) {
        fail(error);
        return std::nullopt;
    }
    volume::Status why = volume::Status::Ok;
    auto t = resolveTarget(std::move(*parsed), why);
    if (!t) failWith(why);
    return t;
}

namespace {
ActHook g_actHook = nullptr;
void* g_actHookContext = nullptr;
}  // namespace

void setActHook(ActHook hook, void* context) {
    g_actHook = hook;
    g_actHookContext = context;
}

// ------------------------------------------------------------- the edge

uint32_t windowsCode(volume::Status status, uint32_t ioFault) {
    using volume::Status;
    switch (status) {
        case Status::Ok: return ERROR_SUCCESS;
        case Status::NotFound: return ERROR_FILE_NOT_FOUND;
        case Status::PathNotFound: return ERROR_PATH_NOT_FOUND;
        case Status::Exists: return ERROR_ALREADY_EXISTS;
        case Status::NotEmpty: return ERROR_DIR_NOT_EMPTY;
        case Status::NotAFolder: return ERROR_DIRECTORY;
        case Status::Denied: return ERROR_ACCESS_DENIED;
        case Status::DiskFull: return ERROR_DISK_FULL;
        case Status::NoServer: return ERROR_BAD_NETPATH;
        case Status::NoShare: return ERROR_BAD_NET_NAME;
        case Status::ConnectionLost: return ERROR_NETNAME_DELETED;
        case Status::IoError: return ioFault;
        case Status::NotSameDevice: return ERROR_NOT_SAME_DEVICE;
        case Status::InvalidName: return ERROR_INVALID_NAME;
        case Status::NameTooLong: return ERROR_FILENAME_EXCED_RANGE;
        case Status::Busy: return ERROR_SHARING_VIOLATION;
        case Status::InvalidParameter: return ERROR_INVALID_PARAMETER;
        case Status::BadHandle: return ERROR_INVALID_HANDLE;
    }
    return ERROR_ACCESS_DENIED;
}

bool failWith(volume::Status status, uint32_t ioFault) { return fail(windowsCode(status, ioFault)); }

std::unique_ptr<volume::Place> placeOf(const std::string& path) {
    volume::Status why = volume::Status::Ok;
    if (auto p = smb::place(path, why)) return p;
    if (why != volume::Status::Ok) return failWith(why), nullptr;
    auto t = resolveTarget(path);
    if (!t) return nullptr;
    return std::make_unique<FolderPlace>(std::move(*t));
}

void journalAct(const volume::Place& place, const char* action, const std::string& detail) {
    platform::journal(place.computer(), action, detail);
    if (g_actHook) g_actHook(g_actHookContext, action, detail);
}

}  // namespace detail

using namespace detail;
using volume::kStoredBits;
using volume::Place;
using volume::Status;

namespace {

bool isReadOnly(const Place& p) { return p.exists() && (p.attributes() & FILE_ATTRIBUTE_READONLY); }

// The Windows answer of a place that must be there (last error set).
bool needExisting(const Place& p) { return p.exists() ? true : failWith(p.missing()); }

// Opens the file at `p` for writing as Windows allows; null with the last
// error set otherwise.
std::unique_ptr<volume::Stream> openForWriting(Place& p, volume::OpenMode mode) {
    if (const Status s = p.lookup(); s != Status::Ok) return failWith(s), nullptr;
    if (p.isRoot() || p.isFolder() || isReadOnly(p)) return fail(ERROR_ACCESS_DENIED), nullptr;
    Status s = Status::Ok;
    auto out = p.open(mode, s);
    if (!out) failWith(s);
    return out;
}

bool writeWhole(const std::string& path, const std::string& bytes, bool append) {
    auto p = placeOf(path);
    if (!p) return false;
    auto out = openForWriting(*p, append ? volume::OpenMode::CreateOrAppend : volume::OpenMode::Create);
    if (!out) return false;
    bool touched = false;
    Status s = out->write(bytes.data(), bytes.size(), touched);
    if (!out->created()) out->markWritten();
    if (const Status closed = out->close(); s == Status::Ok) s = closed;
    journalAct(*p, out->created() ? "CREATE" : "WRITE", p->windowsPath());
    if (s != Status::Ok) return failWith(s);
    SetLastError(ERROR_SUCCESS);
    return true;
}

// FileExists on a place, with its last errors.
bool isFile(const Place& p) {
    if (!needExisting(p)) return false;
    return p.isFile() ? true : fail(ERROR_FILE_NOT_FOUND);
}

// DirectoryExists on a place, with its last errors.
bool isFolder(const Place& p) {
    if (!needExisting(p)) return false;
    return p.isFolder() ? true : fail(ERROR_PATH_NOT_FOUND);
}

bool setAttributesOf(Place& p, uint32_t attributes) {
    if (!needExisting(p)) return false;
    if (p.isRoot() || !p.mayChange()) return fail(ERROR_ACCESS_DENIED);
    if (const Status s = p.storeAttributes(attributes); s != Status::Ok) return failWith(s);
    std::string detail;
    detail.reserve(p.windowsPath().size() + 4);
    ((detail += p.windowsPath()) += ' ') += std::to_string(attributes & kStoredBits);
    journalAct(p, "ATTRIB", detail);
    return true;
}

// CreateDirectory on a place.
bool createFolder(Place& p) {
    if (p.isRoot() || p.exists()) return fail(ERROR_ALREADY_EXISTS);
    if (const Status s = p.makeFolder(); s != Status::Ok) return failWith(s);
    journalAct(p, "MKDIR", p.windowsPath());
    return true;
}

// DeleteFile on a place; it no longer exists afterwards.
bool deletePlace(Place& p) {
    if (const Status s = p.lookup(); s != Status::Ok) return failWith(s);
    if (p.isRoot()) return fail(ERROR_ACCESS_DENIED);
    if (!needExisting(p)) return false;
    if (p.isFolder() || isReadOnly(p)) return fail(ERROR_ACCESS_DENIED);
    // Entries that differ only in case (made from outside) are one name to
    // Windows: deleting the one picked would let the next write through the
    // same name land on its namesake. So the delete is refused, and a
    // replace (delete, then write) writes into the entry picked.
    if (p.hasNamesake()) return fail(ERROR_ACCESS_DENIED);
    if (const Status s = p.removeFile(); s != Status::Ok) return failWith(s);
    journalAct(p, "DELETE", p.windowsPath());
    return true;
}

// Copies the bytes, attributes and last-write time of a file, as CopyFileA
// does; what a failed copy left behind is removed.
bool copyContent(Place& from, Place& to) {
    Status s = Status::Ok;
    auto in = from.open(volume::OpenMode::Read, s);
    if (!in) return failWith(s);
    auto out = openForWriting(to, volume::OpenMode::Create);
    if (!out) return false;
    // A read that fails between two folders of the host counts as the
    // copy's write fault, as it always has; over a share, a read fault.
    const bool local = !from.remote() && !to.remote();
    std::vector<char> buf(1 << 16);
    uint32_t error = ERROR_SUCCESS;
    for (;;) {
        size_t n = 0;
        if ((s = in->read(buf.data(), buf.size(), n)) != Status::Ok) {
            error = windowsCode(s, local ? ERROR_WRITE_FAULT : ERROR_READ_FAULT);
            break;
        }
        if (n == 0) break;
        bool touched = false;
        if ((s = out->write(buf.data(), n, touched)) != Status::Ok) {
            error = windowsCode(s);
            break;
        }
    }
    if (error == ERROR_SUCCESS) {
        const volume::Stamp stamp{from.modified(), from.attributes() & kStoredBits};
        if ((s = out->close(&stamp)) != Status::Ok) error = windowsCode(s);
    }
    in->close();
    if (error != ERROR_SUCCESS) {
        // Windows removes what a failed copy left behind.
        out->discard();
        return fail(error);
    }
    return true;
}

bool setDosDateTimeOf(Place& p, uint32_t dosDateTime) {
    if (!needExisting(p)) return false;
    // Setting the time needs the file opened for writing.
    if (!p.isFile() || isReadOnly(p) || !p.mayChange()) return fail(ERROR_ACCESS_DENIED);
    const auto ft = DosDateTimeToFileTime(dosDateTime);
    if (!ft) return fail(ERROR_INVALID_PARAMETER);
    const auto sys = std::chrono::file_clock::to_sys(*ft);
    if (const Status s = p.setModified({std::chrono::system_clock::to_time_t(sys), 0}); s != Status::Ok)
        return failWith(s);
    // " YYYY-MM-DD HH:MM:SS" as the fields stand (a month 0 shows as 00),
    // written digit by digit: a formatted print cost more than the rest of
    // the line.
    char when[] = " 0000-00-00 00:00:00";
    const auto put = [&when](size_t at, uint32_t v, size_t digits) {
        for (size_t i = digits; i-- > 0; v /= 10) when[at + i] = static_cast<char>('0' + v % 10);
    };
    put(1, ((dosDateTime >> 25) & 127) + 1980, 4);
    put(6, (dosDateTime >> 21) & 15, 2);
    put(9, (dosDateTime >> 16) & 31, 2);
    put(12, (dosDateTime >> 11) & 31, 2);
    put(15, (dosDateTime >> 5) & 63, 2);
    put(18, (dosDateTime & 31) * 2, 2);
    std::string detail;
    detail.reserve(p.windowsPath().size() + sizeof when);
    (detail += p.windowsPath()) += when;
    journalAct(p, "TIME", detail);
    return true;
}

// An existing file (not a folder) to read; null with the last error set otherwise.
std::unique_ptr<Place> existingFile(const std::string& path) {
    auto p = placeOf(path);
    if (!p) return nullptr;
    if (!needExisting(*p)) return nullptr;
    if (p->isRoot() || p->isFolder()) return fail(ERROR_ACCESS_DENIED), nullptr;
    return p;
}

uint32_t dosTimeOf(const Place& p) {
    return FileTimeToDosDateTime(
        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(p.modified().tv_sec)));
}

}  // namespace

std::optional<Resolved> ResolvePath(const std::string& path) {
    auto p = placeOf(path);
    if (!p) return std::nullopt;
    return p->resolved();
}

std::string FullPathName(const std::string& path) {
    uint32_t error = 0;
    auto p = parsePath(path, false, error);
    return p ? p->text() : path;
}

bool FileExists(const std::string& path) {
    auto p = placeOf(path);
    return p && isFile(*p);
}

bool DirectoryExists(const std::string& path) {
    auto p = placeOf(path);
    return p && isFolder(*p);
}

uint32_t GetFileAttributes(const std::string& path) {
    auto p = placeOf(path);
    if (!p || !needExisting(*p)) return INVALID_FILE_ATTRIBUTES;
    return p->attributes();
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
    auto p = placeOf(path);
    return p && setAttributesOf(*p, attributes);
}

bool CreateDirectory(const std::string& path) {
    auto p = placeOf(path);
    return p && createFolder(*p);
}

bool ForceDirectories(const std::string& path) {
    uint32_t error = 0;
    auto p = parsePath(path, true, error);
    if (!p) return fail(error);
    // The folder itself is asked after first (most often it is there), then
    // each folder above it until one is; the missing ones below that are made.
    // On a drive, the first look often tells already which folder above is
    // the deepest one there: the one its walk found without the next name.
    // Journalled as every other line: the drive's letter in upper case.
    if (!p->unc) p->drive = upperChar(p->drive);
    ParsedPath prefix = *p;
    size_t there = p->components.size();
    const std::string full = prefix.text();
    bool found = false;
    std::optional<Target> t;
    if (auto place = placeOf(full)) {
        auto* folder = dynamic_cast<FolderPlace*>(place.get());
        if (folder && !folder->exists() && folder->target().foldersThere < there) {
            t = std::move(folder->target());
            there = t->foldersThere;
            prefix.components.resize(there);
            found = true;
        } else {
            found = isFolder(*place);
        }
    }
    while (!found) {
        if (there == 0) return false;  // not even the root
        prefix.components.pop_back();
        --there;
        found = DirectoryExists(prefix.text());
    }
    // When the first look told where the folders end, the missing ones are
    // made along the host names it gave: each of them lies below the deepest
    // folder there, inside the world, and none of them exists, so each one
    // keeps the name given, as looking each one up again would find.
    // Each is made in the one made before it, held open.
    std::string host;
    HeldDir made;
    if (t) {
        host = t->root;
        for (size_t i = 0; i < there; ++i) appendName(host, t->hostNames[i]);
    }
    for (size_t i = there; i < p->components.size(); ++i) {
        prefix.components.push_back(p->components[i]);
        if (t) {
            Target step;
            step.r.computer = t->r.computer;
            step.r.drive = t->r.drive;
            step.r.windowsPath = prefix.text();
            step.host = appendName(host, t->hostNames[i]);
            step.root = t->root;
            step.hostNames.assign(t->hostNames.begin(), t->hostNames.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            step.dir = made;
            FolderPlace place(std::move(step));
            if (!createFolder(place)) return false;
            made = place.madeFolder();
        } else if (!CreateDirectory(prefix.text())) {
            return false;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool RemoveDirectory(const std::string& path) {
    auto p = placeOf(path);
    if (!p) return false;
    if (p->isRoot()) return fail(ERROR_ACCESS_DENIED);
    if (!needExisting(*p)) return false;
    if (!p->isFolder()) return fail(ERROR_DIRECTORY);
    if (p->attributes() & FILE_ATTRIBUTE_READONLY) return fail(ERROR_ACCESS_DENIED);
    if (const Status s = p->removeFolder(); s != Status::Ok) return failWith(s);
    journalAct(*p, "RMDIR", p->windowsPath());
    return true;
}

bool DeleteFile(const std::string& path) {
    auto p = placeOf(path);
    return p && deletePlace(*p);
}

namespace {

// Both ends of a copy or a move, each looked up; false with the last error
// when either cannot be.
bool placesOf(const std::string& from, const std::string& to, std::unique_ptr<volume::Place>& src,
              std::unique_ptr<volume::Place>& dst) {
    src = placeOf(from);
    if (!src) return false;
    if (const Status s = src->lookup(); s != Status::Ok) return failWith(s);
    dst = placeOf(to);
    if (!dst) return false;
    if (const Status s = dst->lookup(); s != Status::Ok) return failWith(s);
    return true;
}

}  // namespace

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    std::unique_ptr<volume::Place> src, dst;
    if (!placesOf(from, to, src, dst)) return false;
    if (!needExisting(*src)) return false;
    if (src->isRoot() || !src->isFile()) return fail(ERROR_ACCESS_DENIED);
    if (dst->exists()) {
        // Copying a file onto itself (perhaps through a share) would empty it.
        if (src->holdsSameFile(*dst)) return fail(ERROR_SHARING_VIOLATION);
        if (failIfExists) return fail(ERROR_FILE_EXISTS);
    }
    if (!copyContent(*src, *dst)) return false;
    journalAct(*dst, "COPY", src->windowsPath() + " -> " + dst->windowsPath());
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool MoveFile(const std::string& from, const std::string& to) {
    std::unique_ptr<volume::Place> src, dst;
    if (!placesOf(from, to, src, dst)) return false;
    if (src->isRoot() || dst->isRoot()) return fail(ERROR_ACCESS_DENIED);
    if (!needExisting(*src)) return false;
    // A new letter case for the same entry is a rename, not a clash.
    if (dst->exists() && !src->isSameEntry(*dst)) return fail(ERROR_ALREADY_EXISTS);
    if (src->isFolder()) {
        // A folder does not leave its drive (a drive of another computer
        // is another drive, whichever volume serves it), nor moves into
        // itself.
        const Resolved a = src->resolved(), b = dst->resolved();
        if (!equalsNoCase(a.computer, b.computer) || upperChar(a.drive) != upperChar(b.drive))
            return fail(ERROR_NOT_SAME_DEVICE);
        const std::string inside = a.host.string() + "/", target = b.host.string();
        if (target.size() > inside.size() && equalsNoCase(std::string_view(target).substr(0, inside.size()), inside))
            return fail(ERROR_ACCESS_DENIED);
    }
    const Status s = src->renameTo(*dst);
    if (s == Status::NotSameDevice) {
        // To another volume: a copy, then the source goes. A folder does
        // not move that way.
        if (src->isFolder()) return fail(ERROR_NOT_SAME_DEVICE);
        if (!copyContent(*src, *dst)) return false;
        if (const Status removed = src->removeFile(); removed != Status::Ok) {
            // The move failed: its copy goes, never two files.
            if (auto copy = placeOf(to)) copy->removeFile();
            return failWith(removed);
        }
    } else if (s != Status::Ok) {
        return failWith(s);
    }
    const std::string detail = src->windowsPath() + " -> " + dst->windowsPath();
    journalAct(*dst, "MOVE", detail);
    if (!equalsNoCase(src->computer(), dst->computer())) journalAct(*src, "MOVE", detail);
    SetLastError(ERROR_SUCCESS);
    return true;
}

namespace {

std::optional<std::filesystem::file_time_type> convertDosDateTime(uint32_t dos) {
    const uint32_t date = dos >> 16, time = dos & 0xFFFF;
    std::tm tm{};
    tm.tm_mday = static_cast<int>(date & 31);
    tm.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    tm.tm_year = static_cast<int>(date >> 9) + 80;
    tm.tm_sec = static_cast<int>(time & 31) * 2;
    tm.tm_min = static_cast<int>((time >> 5) & 63);
    tm.tm_hour = static_cast<int>(time >> 11);
    tm.tm_isdst = -1;
    if (tm.tm_mday < 1 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
        return std::nullopt;
    const std::tm asked = tm;
    const std::time_t t = std::mktime(&tm);
    // mktime carries 31 February into March: such a date is not valid.
    if (t == static_cast<std::time_t>(-1) || tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon)
        return std::nullopt;
    return std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t));
}

}  // namespace

// mktime looks at the host's time zone file again on every call: within a
// FolderIndexScope (an expansion setting the dates of many files) each
// date is converted once.
std::optional<std::filesystem::file_time_type> DosDateTimeToFileTime(uint32_t dos) {
    const uint64_t scope = indexScopeId();
    if (scope == 0) return convertDosDateTime(dos);
    thread_local uint64_t cachedScope = 0;
    thread_local std::unordered_map<uint32_t, std::optional<std::filesystem::file_time_type>> converted;
    if (cachedScope != scope || converted.size() >= 4096) {
        converted.clear();
        cachedScope = scope;
    }
    if (const auto it = converted.find(dos); it != converted.end()) return it->second;
    const auto result = convertDosDateTime(dos);
    converted.emplace(dos, result);
    return result;
}

uint32_t FileTimeToDosDateTime(std::filesystem::file_time_type ft) {
    const auto sys = std::chrono::file_clock::to_sys(ft);
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(sys) > sys
            ? std::chrono::time_point_cast<std::chrono::seconds>(sys) - std::chrono::seconds(1)
            : std::chrono::time_point_cast<std::chrono::seconds>(sys));
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return 0x00210000;
    const int year = tm.tm_year + 1900;
    if (year < 1980) return 0x00210000;  // 1 January 1980, the first DOS date
    if (year > 2107) return 0xFF9FBF7D;  // 31 December 2107 23:59:58, the last
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(tm.tm_mon + 1) << 5) |
                          static_cast<uint32_t>(tm.tm_mday);
    const uint32_t time = (static_cast<uint32_t>(tm.tm_hour) << 11) | (static_cast<uint32_t>(tm.tm_min) << 5) |
                          static_cast<uint32_t>(std::min(tm.tm_sec, 59) / 2);
    return (date << 16) | time;
}

bool SetFileDosDateTime(const std::string& path, uint32_t dosDateTime) {
    auto p = placeOf(path);
    return p && setDosDateTimeOf(*p, dosDateTime);
}

// The path is resolved once; each operation then works on what the layer
// knows of it, which it keeps up to date with its own changes. Over SMB
// each operation goes through the path again.
struct FileAt::State {
    std::string path;
    bool smb = false;
    std::unique_ptr<FolderPlace> place;
    uint32_t error = ERROR_SUCCESS;  // why the path did not resolve
    // The file deleteFile deleted, when known: its device and inode.
    bool deletedKnown = false;
    dev_t deletedDevice = 0;
    ino_t deletedInode = 0;
};

FileAt::FileAt(const std::string& path) : s_(std::make_unique<State>()) {
    s_->path = path;
    s_->smb = onSmbShare(path);
    if (s_->smb) return;
    if (auto t = resolveTarget(path)) {
        s_->place = std::make_unique<FolderPlace>(std::move(*t));
        s_->place->keepFilesClosed();  // its time and attributes then go through the file made
    } else {
        s_->error = GetLastError();
    }
}

FileAt::~FileAt() = default;

const std::string& FileAt::path() const { return s_->path; }

bool FileAt::folderFound() const {
    if (s_->smb) {
        // Known as the folder view knows it: the file is there, or (within
        // a FolderIndexScope, where the folder view's walk tells) the
        // folder that would hold it is. Asked of the server; the last
        // error is left alone.
        volume::Status why = Status::Ok;
        const auto p = smb::place(s_->path, why);
        if (!p || p->lookup() != Status::Ok) return false;
        return p->exists() || (indexScopeId() != 0 && p->missing() == Status::NotFound);
    }
    return s_->place && (s_->place->target().exists || s_->place->target().folderFound);
}

bool FileAt::fileExists() const {
    if (s_->smb) return FileExists(s_->path);
    if (!s_->place) return fail(s_->error);
    return isFile(*s_->place);
}

bool FileAt::deleteFile() {
    if (s_->smb) return DeleteFile(s_->path);
    if (!s_->place) return fail(s_->error);
    // What the walk found there (a link's target for a link: the link
    // goes, so that answer only says "may be").
    const struct stat st = s_->place->target().st;
    s_->deletedKnown = false;
    if (!deletePlace(*s_->place)) return false;
    s_->deletedKnown = st.st_ino != 0;
    s_->deletedDevice = st.st_dev;
    s_->deletedInode = st.st_ino;
    return true;
}

bool FileAt::deletedMayBe(const File& f) const {
    if (s_->smb || !s_->deletedKnown || f.fd_ < 0) return true;
    if (!f.identified_) {
        struct stat st {};
        if (::fstat(f.fd_, &st) != 0) return true;
        f.device_ = st.st_dev;
        f.inode_ = st.st_ino;
        f.identified_ = true;
    }
    return f.device_ == s_->deletedDevice && f.inode_ == s_->deletedInode;
}

File FileAt::create() { return open(File::Mode::Create); }

File FileAt::open(File::Mode mode) {
    if (s_->smb) return File(s_->path, mode);
    if (!s_->place) {  // the path did not resolve: what opening it would say
        SetLastError(s_->error);
        throw InOutError(s_->error);
    }
    File f;
    f.open(*s_->place, mode);
    return f;
}

File FileAt::openOrCreate() {
    // Nothing there, in a folder there: what opening it would say.
    if (!s_->smb && s_->place && !s_->place->exists() && s_->place->missing() == Status::NotFound) return create();
    const uint32_t before = GetLastError();
    try {
        return open(File::Mode::ReadWrite);
    } catch (const tvm::InOutError& e) {
        if (e.code() != ERROR_FILE_NOT_FOUND) throw;
    }
    // Gone meanwhile (or over a share): made through its path again. Made,
    // it leaves no error of the first try.
    File made(s_->path, File::Mode::Create);
    SetLastError(before);
    return made;
}

bool FileAt::setFileDosDateTime(uint32_t dosDateTime) {
    if (s_->smb) return SetFileDosDateTime(s_->path, dosDateTime);
    if (!s_->place) return fail(s_->error);
    return setDosDateTimeOf(*s_->place, dosDateTime);
}

bool FileAt::setFileAttributes(uint32_t attributes) {
    if (s_->smb) return SetFileAttributes(s_->path, attributes);
    if (!s_->place) return fail(s_->error);
    return setAttributesOf(*s_->place, attributes);
}

std::optional<uint32_t> GetFileDosDateTime(const std::string& path) {
    auto p = placeOf(path);
    if (!p || !needExisting(*p)) return std::nullopt;
    // The time the resolution read, not one read again through the path.
    return dosTimeOf(*p);
}

std::optional<std::string> GetShortPathName(const std::string& path) {
    auto p = placeOf(path);
    if (!p || !needExisting(*p)) return std::nullopt;
    std::string out;
    if (const Status s = p->shortPath(out); s != Status::Ok) return failWith(s), std::nullopt;
    return out;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
    auto p = existingFile(path);
    if (!p) return std::nullopt;
    Status s = Status::Ok;
    auto in = p->open(volume::OpenMode::Read, s);
    if (!in) return failWith(s), std::nullopt;
    std::string out;
    std::vector<char> buf(1 << 16);
    for (;;) {
        size_t n = 0;
        if ((s = in->read(buf.data(), buf.size(), n)) != Status::Ok) return failWith(s, ERROR_READ_FAULT), std::nullopt;
        if (n == 0) break;
        out.append(buf.data(), n);
    }
    return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) { return writeWhole(path, bytes, false); }
bool AppendFileBytes(const std::string& path, const std::string& bytes) { return writeWhole(path, bytes, true); }

std::optional<uint64_t> GetFileSize(const std::string& path) {
    auto p = existingFile(path);
    if (!p) return std::nullopt;
    return p->size();
}

}  // namespace tvm::win
