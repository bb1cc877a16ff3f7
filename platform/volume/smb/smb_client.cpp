// Shares served over SMB through libsmbclient (see smb_client.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/errors.h"
#include "platform/volume/folder/folder_view.h"
#include "platform/host/host_io.h"
#include "platform/session.h"
#include "platform/volume/smb/smb_client.h"
#include "platform/volume/smb/net_browse.h"
#include "platform/volume/smb/smb_library.h"
#include "platform/text.h"

#if defined(__SANITIZE_ADDRESS__)
#define TVM_SMB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVM_SMB_ASAN 1
#endif
#endif
#ifdef TVM_SMB_ASAN
// The library keeps the name of its log for the life of the process (set by
// its first context, in its talloc memory); LeakSanitizer would report it at
// exit. Its fast unwinder sees no frame beyond libtalloc.
extern "C" const char* __lsan_default_suppressions() { return "leak:debug_set_logfile\nleak:libtalloc.so\n"; }
#endif

namespace tvm::win::detail {

namespace {

using volume::kStoredBits;
using volume::Status;

// ---------------------------------------------------------------- the client

std::recursive_mutex clientMutex;
int timeoutMs = 4000;

// Guest: no workgroup, no user, no password.
void guestAuth(SMBCCTX*, const char*, const char*, char* workgroup, int workgroupLength, char* user, int userLength,
               char* password, int passwordLength) {
    if (workgroupLength > 0) workgroup[0] = '\0';
    if (userLength > 0) user[0] = '\0';
    if (passwordLength > 0) password[0] = '\0';
}

// The library's entry points. Called only where a client context exists
// (or, in Client::get, once smbLibrary() answered), so it is loaded.
const SmbLibrary& smbc() { return *smbLibrary(); }

class Client {
public:
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() {
        if (ctx_) smbc().free_context(ctx_, 1);
    }
    // nullptr when the library cannot start.
    SMBCCTX* get() {
        if (ctx_) return ctx_;
        if (!smbLibrary()) return nullptr;
        SMBCCTX* c = smbc().new_context();
        if (!c) return nullptr;
        // Library defaults only: neither the machine's smb.conf nor one in
        // the user's home (~/.smb) changes how the platform connects.
        smbc().setConfiguration(c, "/dev/null");
        smbc().setDebug(c, 0);
        smbc().setOptionDebugToStderr(c, 1);
        smbc().setOptionUseKerberos(c, 0);
        smbc().setOptionFallbackAfterKerberos(c, 1);
        smbc().setOptionUseCCache(c, 0);
        smbc().setOptionNoAutoAnonymousLogin(c, 0);
        smbc().setOptionCaseSensitive(c, 0);
        smbc().setTimeout(c, timeoutMs);
        smbc().setFunctionAuthDataWithContext(c, guestAuth);
        if (!smbc().init_context(c)) {
            smbc().free_context(c, 1);
            return nullptr;
        }
        ctx_ = c;
        return ctx_;
    }
    void setTimeout(int ms) {
        if (ctx_) smbc().setTimeout(ctx_, ms);
    }

private:
    SMBCCTX* ctx_ = nullptr;
};

// One client context per server address: the library keeps its connections
// by host name and share alone, so two servers on one host (other ports)
// would otherwise share a connection, and the second be served by the first.
std::map<std::string, std::unique_ptr<Client>>& clients() {
    static std::map<std::string, std::unique_ptr<Client>> all;
    return all;
}

SMBCCTX* contextFor(const std::string& host, uint16_t port) {
    auto& slot = clients()[host + "\n" + std::to_string(port)];
    if (!slot) slot = std::make_unique<Client>();
    return slot->get();
}

// A connection the server dropped (it restarted, or closed an idle one) is
// noticed by the first call that uses it; that call is made once more on a
// fresh connection. A server that is not there (refused, no answer) is not
// asked twice.
bool droppedConnection(int err) { return err == ECONNRESET || err == EPIPE || err == ENOTCONN || err == ECONNABORTED; }

template <class Call>
auto retried(Call call) {
    auto r = call();
    if (!r && droppedConnection(errno)) r = call();
    return r;
}

// ------------------------------------------------------------------- paths

// A path on a share of a computer served over SMB.
struct SmbPath {
    std::string computer;  // as network.ini names it
    std::string server;    // as the caller spells it (journal lines keep it)
    std::string host;
    uint16_t port = 445;
    std::string share;                    // as the caller spells it (journal lines keep it)
    std::string urlShare;                 // as network.ini names it: the one spelling in URLs
    char drive = 'C';                     // the drive the share exposes
    std::vector<std::string> components;  // CP1252, normalised
    Status error = Status::Ok;            // a share the computer does not offer, a host that is no host name
    bool byName = false;                  // reached by its NetBIOS name (browsing): no address to connect to

    std::string windowsPath() const {
        std::string s = "\\\\" + server + "\\" + share + "\\";
        for (size_t i = 0; i < components.size(); ++i) s += (i ? "\\" : "") + components[i];
        return s;
    }
    bool isRoot() const { return components.empty(); }
    SmbPath parent() const {
        SmbPath p = *this;
        if (!p.components.empty()) p.components.pop_back();
        return p;
    }
    SmbPath child(const std::string& name) const {
        SmbPath p = *this;
        p.components.push_back(name);
        return p;
    }
};

SMBCCTX* contextFor(const SmbPath& p) { return contextFor(p.host, p.port); }

bool looksUnc(const std::string& p) {
    return p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
}

// A host as network.ini may give it: a name or IPv4 address, or an IPv6
// address. Anything else could change what the URL addresses.
// How long the name query of a computer reached by its NetBIOS name
// waits: a second is what a 200 ms link each way needs and then some (a
// Windows computer asks three times 750 ms apart).
constexpr int kNameWaitMs = 1000;

bool isAsciiName(const std::string& name) {
    return std::all_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// The addresses of the computers reached by name, asked once each and kept
// until a connection to one fails (it may have moved, or be switched off).
// A name no one answered is not asked again for a few seconds: an attempt
// makes several calls in a row, and each would otherwise wait the whole
// second again.
constexpr std::chrono::seconds kSilentNameKept{5};
struct KnownName {
    std::optional<std::string> address;                   // nothing: no one answered
    std::chrono::steady_clock::time_point silentUntil{};  // when it did not
};
std::mutex namesMutex;
std::map<std::string, KnownName>& knownNames() {
    static std::map<std::string, KnownName> known;
    return known;
}

std::optional<std::string> addressOfName(const std::string& computer) {
    {
        std::lock_guard lock(namesMutex);
        if (auto it = knownNames().find(computer); it != knownNames().end()) {
            if (it->second.address) return it->second.address;
            if (std::chrono::steady_clock::now() < it->second.silentUntil) return std::nullopt;
        }
    }
    if (!isAsciiName(computer)) return std::nullopt;  // asked by the library as before
    auto address = platform::resolveNetbiosName(computer, kNameWaitMs);
    std::lock_guard lock(namesMutex);
    knownNames()[computer] = {address, std::chrono::steady_clock::now() + kSilentNameKept};
    return address;
}

void forgetAddress(const std::string& computer) {
    std::lock_guard lock(namesMutex);
    knownNames().erase(computer);
}

bool plainHost(const std::string& h) {
    if (h.empty()) return false;
    return std::all_of(h.begin(), h.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || c == ':';
    });
}

std::optional<SmbPath> smbPathOf(const std::string& path) {
    if (!looksUnc(path)) {
        // A relative path is on a share only when the current folder is.
        if (path.size() >= 2 && path[1] == ':') return std::nullopt;
        if (!looksUnc(platform::session().currentDirectory())) return std::nullopt;
    }
    uint32_t error = 0;
    auto parsed = parsePath(path, true, error);
    if (!parsed || !parsed->unc || parsed->share.empty()) return std::nullopt;
    const auto& world = platform::session().world();
    const platform::ComputerDesc* comp = world.findComputer(parsed->server);
    if (!world.desc().network.available || !comp || !comp->switchedOn || !comp->viaSmb()) return std::nullopt;
    SmbPath p;
    p.computer = comp->name;
    p.server = parsed->server;
    p.host = comp->smbHost;
    p.port = comp->smbPort ? comp->smbPort : 445;
    p.byName = comp->smbByName;
    p.share = parsed->share;
    p.urlShare = parsed->share;
    p.components = parsed->components;
    p.error = Status::NoShare;
    for (const auto& s : comp->shares) {
        if (equalsNoCase(s.name, parsed->share)) {
            p.drive = s.drive;  // the share keeps the caller's spelling, as the folder view journals it
            p.urlShare = s.name;
            p.error = Status::Ok;
        }
    }
    if (!plainHost(p.host)) p.error = Status::NoServer;
    return p;
}

// Each byte that is not unreserved in a URL is percent-encoded, so no name
// ('%', '#', '?', ';', '@', '/', ...) changes what the URL addresses.
std::string encode(const std::string& cp1252) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : cp1252ToUtf8(cp1252)) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// The library keeps a connection per host and share name, told apart by
// letter case: `\\NAME\C` and `\\NAME\c` spelled as given would each set up
// one of their own. So the URL spells both as network.ini does.
std::string urlOf(const SmbPath& p) {
    const bool v6 = p.host.find(':') != std::string::npos;
    std::string u =
        "smb://" + (v6 ? "[" + p.host + "]" : p.host) + ":" + std::to_string(p.port) + "/" + encode(p.urlShare);
    if (p.components.empty()) return u + "/";
    for (const auto& c : p.components) u += "/" + encode(c);
    return u;
}

// ------------------------------------------------------------------ errors

bool isConnectionError(int err) {
    switch (err) {
        case ECONNREFUSED:
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENETUNREACH:
        case ENETDOWN:
        case ECONNRESET:
        case ECONNABORTED:
        case ENOTCONN:
        case EPIPE: return true;
        default: return false;
    }
}

// The computer cannot be reached. For one reached by its NetBIOS name,
// libsmbclient answers EINVAL when no computer answers to the name (a
// computer switched off, or behind a cut cable): Windows says the network
// path was not found, as for an address that does not answer.
bool unreachable(int err, const SmbPath& p) { return isConnectionError(err) || (p.byName && err == EINVAL); }

struct Info {
    bool isDir = false;
    uint64_t size = 0;
    time_t mtime = 0;
    time_t atime = 0;
    mode_t mode = 0;
};

// The calls below hold the client's mutex; nullptr-context calls fail with
// ENOSYS (the library could not start).
std::optional<Info> statOf(const SmbPath& p, int& err) {
    std::lock_guard lock(clientMutex);
    SMBCCTX* c = contextFor(p);
    if (!c) {
        err = ENOSYS;
        return std::nullopt;
    }
    struct stat st {};
    if (!retried([&] { return smbc().getFunctionStat(c)(c, urlOf(p).c_str(), &st) == 0; })) {
        err = errno;
        return std::nullopt;
    }
    Info i;
    i.isDir = S_ISDIR(st.st_mode);
    i.size = static_cast<uint64_t>(st.st_size);
    i.mtime = st.st_mtime;
    i.atime = st.st_atime;
    i.mode = st.st_mode;
    return i;
}

// ENOENT said by the server: a share it does not offer, a missing folder on
// the way, or a missing last name.
Status missingStatus(const SmbPath& p) {
    int err = 0;
    if (!p.isRoot()) {
        if (auto parent = statOf(p.parent(), err)) return parent->isDir ? Status::NotFound : Status::PathNotFound;
        if (unreachable(err, p)) return Status::NoServer;
    }
    SmbPath root = p;
    root.components.clear();
    if (statOf(root, err)) return Status::PathNotFound;
    return unreachable(err, p) ? Status::NoServer : Status::NoShare;
}

Status statusFor(int err, const SmbPath& p) {
    if (p.byName && isConnectionError(err)) forgetAddress(p.computer);
    if (unreachable(err, p) || err == ENOSYS) return Status::NoServer;
    if (err == ENOENT) return missingStatus(p);
    return volume::commonStatus(err);
}

// During the reading or writing of an open file: a lost connection is the
// network name that went away.
Status ioStatus(int err, Status otherwise) {
    if (isConnectionError(err) || err == EBADF || err == EIO) return Status::ConnectionLost;
    if (err == ENOSPC || err == EDQUOT) return Status::DiskFull;
    if (err == EACCES || err == EPERM) return Status::Denied;
    return otherwise;
}

// ---------------------------------------------------------------- listings

struct Entry {
    std::string name;  // CP1252
    uint32_t attributes = 0;
    bool isDir = false;
    uint64_t size = 0;
    time_t mtime = 0;
};

// The entries of a folder, less "." and "..".
std::optional<std::vector<Entry>> listFolder(const SmbPath& p, int& err) {
    std::lock_guard lock(clientMutex);
    SMBCCTX* c = contextFor(p);
    if (!c) {
        err = ENOSYS;
        return std::nullopt;
    }
    SMBCFILE* d = retried([&] { return smbc().getFunctionOpendir(c)(c, urlOf(p).c_str()); });
    if (!d) {
        err = errno;
        return std::nullopt;
    }
    std::vector<Entry> out;
    struct stat st {};
    while (const libsmb_file_info* fi = smbc().getFunctionReaddirPlus2(c)(c, d, &st)) {
        const std::string name = fi->name ? fi->name : "";
        if (name.empty() || name == "." || name == "..") continue;
        Entry e;
        e.name = utf8ToCp1252(name);
        e.isDir = (fi->attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.attributes = fi->attrs & (kStoredBits | FILE_ATTRIBUTE_DIRECTORY);
        e.size = fi->size;
        e.mtime = fi->mtime_ts.tv_sec;
        out.push_back(std::move(e));
    }
    smbc().getFunctionClosedir(c)(c, d);
    return out;
}

// Short names by the layer's own rule, from the names of a folder.
std::map<std::string, std::string> shortNamesFor(const std::vector<Entry>& entries) {
    std::map<std::string, std::string> out;
    ShortNameSet taken;
    std::vector<UnnumberedName> pending;
    for (const auto& e : entries) {
        if (auto own = own83Name(e.name)) {
            out[e.name] = *own;
            taken.insert(*own);
        } else {
            pending.push_back({e.name, e.name});
        }
    }
    for (auto& [name, s] : numberInNameOrder(std::move(pending), taken)) out[name] = std::move(s);
    return out;
}

// A name with '~' that the server does not know may be a short name of ours:
// it is replaced by the long name it stands for.
void resolveShortNames(SmbPath& p) {
    for (size_t i = 0; i < p.components.size(); ++i) {
        if (p.components[i].find('~') == std::string::npos) continue;
        SmbPath upTo = p;
        upTo.components.resize(i + 1);
        int err = 0;
        if (statOf(upTo, err) || err != ENOENT) continue;
        upTo.components.pop_back();
        auto entries = listFolder(upTo, err);
        if (!entries) return;
        for (const auto& [name, shortName] : shortNamesFor(*entries)) {
            if (equalsNoCase(shortName, p.components[i])) {
                p.components[i] = name;
                break;
            }
        }
    }
}

// Attributes of an existing entry. Files carry them in the mode the library
// gives (no write bit: read-only; owner, group, other execute bits: archive,
// system, hidden); folders only as an entry of their parent's listing.
uint32_t attributesOf(const SmbPath& p, const Info& i) {
    if (p.isRoot()) return FILE_ATTRIBUTE_DIRECTORY;
    if (i.isDir) {
        int err = 0;
        if (auto entries = listFolder(p.parent(), err)) {
            for (const auto& e : *entries)
                if (equalsNoCase(e.name, p.components.back())) return e.attributes | FILE_ATTRIBUTE_DIRECTORY;
        }
        return FILE_ATTRIBUTE_DIRECTORY | ((i.mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
    }
    uint32_t v = 0;
    if (!(i.mode & S_IWUSR)) v |= FILE_ATTRIBUTE_READONLY;
    if (i.mode & S_IXUSR) v |= FILE_ATTRIBUTE_ARCHIVE;
    if (i.mode & S_IXGRP) v |= FILE_ATTRIBUTE_SYSTEM;
    if (i.mode & S_IXOTH) v |= FILE_ATTRIBUTE_HIDDEN;
    return v == 0 ? FILE_ATTRIBUTE_NORMAL : v;
}

// Sets exactly `attributes` (stored bits). The library sends 0 as "leave
// as it is", so no attribute at all is set through the mode of a file.
bool storeAttributes(const SmbPath& p, bool isDir, uint32_t attributes, int& err) {
    std::lock_guard lock(clientMutex);
    SMBCCTX* c = contextFor(p);
    if (!c) {
        err = ENOSYS;
        return false;
    }
    uint32_t v = attributes & kStoredBits;
    if (isDir) v |= FILE_ATTRIBUTE_DIRECTORY;
    char text[16];
    const int n = std::snprintf(text, sizeof text, "0x%x", v);
    const bool ok = retried([&] {
        if (v == 0) return smbc().getFunctionChmod(c)(c, urlOf(p).c_str(), 0644) == 0;
        return smbc().getFunctionSetxattr(c)(c, urlOf(p).c_str(), "system.dos_attr.mode", text, static_cast<size_t>(n),
                                             0) == 0;
    });
    if (!ok) err = errno;
    return ok;
}

bool setModified(const SmbPath& p, time_t mtime, time_t atime, int& err) {
    std::lock_guard lock(clientMutex);
    SMBCCTX* c = contextFor(p);
    if (!c) {
        err = ENOSYS;
        return false;
    }
    struct timeval tv[2] = {{atime, 0}, {mtime, 0}};
    if (!retried([&] { return smbc().getFunctionUtimes(c)(c, urlOf(p).c_str(), tv) == 0; })) {
        err = errno;
        return false;
    }
    return true;
}

// ------------------------------------------------------------- open files

// An open file on a share.
class SmbStream final : public volume::Stream {
public:
    SmbStream(SmbPath p, SMBCCTX* ctx, SMBCFILE* f, bool created, bool append)
        : path_(std::move(p)), ctx_(ctx), file_(f), created_(created), append_(append) {}
    ~SmbStream() override { close(nullptr); }

    Status read(void* buffer, size_t count, size_t& got) override {
        std::lock_guard lock(clientMutex);
        got = 0;
        if (!ctx_ || !file_) return Status::BadHandle;
        // The server may give less than asked before the end: asked again
        // until the end.
        auto* out = static_cast<char*>(buffer);
        while (got < count) {
            const ssize_t n = smbc().getFunctionRead(ctx_)(ctx_, file_, out + got, count - got);
            if (n < 0) return ioStatus(errno, Status::IoError);
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return Status::Ok;
    }
    Status write(const void* buffer, size_t count, bool& touched) override {
        std::lock_guard lock(clientMutex);
        touched = false;
        if (!ctx_ || !file_) return Status::BadHandle;
        // The library has no appending open: each write goes to the end.
        if (append_ && smbc().getFunctionLseek(ctx_)(ctx_, file_, 0, SEEK_END) < 0)
            return ioStatus(errno, Status::InvalidParameter);
        // Touched once the server took bytes, or failed other than by
        // refusing (the file open for reading): then it may have changed.
        const auto* in = static_cast<const char*>(buffer);
        while (count > 0) {
            const ssize_t n = smbc().getFunctionWrite(ctx_)(ctx_, file_, in, count);
            if (n <= 0) {
                const Status s = n < 0 ? ioStatus(errno, Status::IoError) : Status::IoError;
                if (s != Status::Denied) touched = written_ = true;
                return s;
            }
            touched = written_ = true;
            in += n;
            count -= static_cast<size_t>(n);
        }
        return Status::Ok;
    }
    Status seek(int64_t offset, int whence, int64_t& at) override {
        std::lock_guard lock(clientMutex);
        if (!ctx_ || !file_) return Status::BadHandle;
        const off_t r = smbc().getFunctionLseek(ctx_)(ctx_, file_, static_cast<off_t>(offset), whence);
        if (r < 0) return ioStatus(errno, Status::InvalidParameter);
        at = r;
        return Status::Ok;
    }
    Status position(int64_t& at) override { return seek(0, SEEK_CUR, at); }
    Status truncate(int64_t size) override {
        int64_t at = 0;
        if (const Status s = seek(size, SEEK_SET, at); s != Status::Ok) return s;
        std::lock_guard lock(clientMutex);
        if (smbc().getFunctionFtruncate(ctx_)(ctx_, file_, static_cast<off_t>(size)) != 0)
            return ioStatus(errno, Status::IoError);
        written_ = true;
        return Status::Ok;
    }
    Status size(int64_t& out) override {
        std::lock_guard lock(clientMutex);
        if (!ctx_ || !file_) return Status::BadHandle;
        struct stat st {};
        if (smbc().getFunctionFstat(ctx_)(ctx_, file_, &st) != 0) return ioStatus(errno, Status::BadHandle);
        out = static_cast<int64_t>(st.st_size);
        return Status::Ok;
    }
    bool created() const override { return created_; }
    void markWritten() override {}  // as it closes (below)
    Status close(const volume::Stamp* stamp) override {
        std::lock_guard lock(clientMutex);
        if (!file_) return Status::BadHandle;
        smbc().getFunctionClose(ctx_)(ctx_, file_);
        file_ = nullptr;
        int err = 0;
        // Windows marks a written file for the next backup.
        if (written_ && !created_) {
            if (auto i = statOf(path_, err); i && !(i->mode & S_IXUSR))
                storeAttributes(path_, false, attributesOf(path_, *i) | FILE_ATTRIBUTE_ARCHIVE, err);
        }
        // The server sets the time of a file as it closes it: a copy's is
        // set after.
        if (stamp) {
            setModified(path_, stamp->modified.tv_sec, stamp->modified.tv_sec, err);
            storeAttributes(path_, false, stamp->attributes, err);
        }
        return Status::Ok;
    }
    void discard() override {
        close(nullptr);
        std::lock_guard lock(clientMutex);
        retried([&] { return smbc().getFunctionUnlink(ctx_)(ctx_, urlOf(path_).c_str()) == 0; });
    }

private:
    SmbPath path_;
    SMBCCTX* ctx_ = nullptr;  // lives as long as the process
    SMBCFILE* file_ = nullptr;
    bool created_ = false;
    bool append_ = false;
    bool written_ = false;
};

// Opens a file with the library's flags; nullptr and errno on failure.
SMBCFILE* openRaw(const SmbPath& p, int flags) {
    std::lock_guard lock(clientMutex);
    SMBCCTX* c = contextFor(p);
    if (!c) {
        errno = ENOSYS;
        return nullptr;
    }
    return retried([&] { return smbc().getFunctionOpen(c)(c, urlOf(p).c_str(), flags, 0644); });
}

// A call on the share's URL (mkdir, rmdir, unlink...); false with errno.
template <class Call>
bool onUrl(const SmbPath& p, Call call) {
    std::lock_guard lock(clientMutex);
    SMBCCTX* c = contextFor(p);
    if (!c) {
        errno = ENOSYS;
        return false;
    }
    return retried([&] { return call(c, urlOf(p).c_str()) == 0; });
}

// ------------------------------------------------------------------ places

// A path on a share as a place (volume.h). What is there is asked of the
// server when first wanted, then follows the place's own acts.
class SmbPlace final : public volume::Place {
public:
    // `windowsPath`: the path as the caller gave it (normalised), before
    // short names were replaced by the long ones they stand for.
    SmbPlace(SmbPath p, std::string windowsPath) : p_(std::move(p)), windowsPath_(std::move(windowsPath)) {}

    const SmbPath& path() const { return p_; }

    const std::string& computer() const override { return p_.computer; }
    const std::string& windowsPath() const override { return windowsPath_; }
    bool isRoot() const override { return p_.isRoot(); }
    bool remote() const override { return true; }
    Status lookup() const override {
        info();
        return !info_ && statErr_ != ENOENT ? statusFor(statErr_, p_) : Status::Ok;
    }
    bool exists() const override { return info().has_value(); }
    Status missing() const override {
        info();
        return statusFor(statErr_, p_);
    }
    bool isFolder() const override { return info() && info_->isDir; }
    bool isFile() const override { return info() && !info_->isDir; }
    uint32_t attributes() const override { return attributesOf(p_, *info()); }
    struct timespec modified() const override {
        return {info()->mtime, 0};
    }
    uint64_t size() const override { return info()->size; }
    bool mayChange() const override { return true; }
    // Seen in the folder's listing: two entries that answer to the name.
    bool hasNamesake() const override {
        if (p_.isRoot()) return false;
        int err = 0;
        const auto entries = listFolder(p_.parent(), err);
        if (!entries) return false;
        const std::string& name = p_.components.back();
        return std::count_if(entries->begin(), entries->end(),
                             [&](const Entry& e) { return equalsNoCase(e.name, name); }) > 1;
    }
    bool holdsSameFile(const volume::Place& other) const override { return isSameEntry(other); }
    bool isSameEntry(const volume::Place& other) const override {
        const auto* o = dynamic_cast<const SmbPlace*>(&other);
        if (!o || !sameShare(*o) || p_.components.size() != o->p_.components.size()) return false;
        for (size_t i = 0; i < p_.components.size(); ++i)
            if (!equalsNoCase(p_.components[i], o->p_.components[i])) return false;
        return true;
    }

    Status makeFolder() override {
        if (!onUrl(p_, [](SMBCCTX* c, const char* u) { return smbc().getFunctionMkdir(c)(c, u, 0777); })) {
            const int err = errno;
            if (err == ENOENT) return missingStatus(p_) == Status::NoShare ? Status::NoShare : Status::PathNotFound;
            return statusFor(err, p_);
        }
        forget();
        return Status::Ok;
    }
    Status removeFolder() override {
        if (!onUrl(p_, [](SMBCCTX* c, const char* u) { return smbc().getFunctionRmdir(c)(c, u); })) {
            const int err = errno;
            return err == EEXIST ? Status::NotEmpty : statusFor(err, p_);
        }
        forget();
        return Status::Ok;
    }
    Status removeFile() override {
        // The server does not delete a read-only file; the files layer asks
        // this only where Windows removes one (a file moved to another
        // volume): its read-only bit goes first, and comes back if the
        // delete still fails.
        const uint32_t before = isFile() ? attributes() & kStoredBits : 0;
        int err = 0;
        const bool readOnly = (before & FILE_ATTRIBUTE_READONLY) != 0;
        if (readOnly && !::tvm::win::detail::storeAttributes(p_, false, before & ~FILE_ATTRIBUTE_READONLY, err))
            return statusFor(err, p_);
        if (!onUrl(p_, [](SMBCCTX* c, const char* u) { return smbc().getFunctionUnlink(c)(c, u); })) {
            const int e = errno;
            if (readOnly) ::tvm::win::detail::storeAttributes(p_, false, before, err);
            forget();
            return statusFor(e, p_);
        }
        forget();
        return Status::Ok;
    }
    Status renameTo(volume::Place& toPlace) override {
        auto* to = dynamic_cast<SmbPlace*>(&toPlace);
        if (!to || !sameShare(*to)) return Status::NotSameDevice;
        // The server sets the archive bit of a file it renames; Windows
        // leaves a moved file's attributes as they were.
        const bool file = isFile();
        const uint32_t before = file ? attributes() & kStoredBits : 0;
        std::lock_guard lock(clientMutex);
        SMBCCTX* c = contextFor(p_);
        if (!c) return Status::NoServer;
        if (!retried(
                [&] { return smbc().getFunctionRename(c)(c, urlOf(p_).c_str(), c, urlOf(to->p_).c_str()) == 0; })) {
            const int err = errno;
            return err == ENOENT ? Status::PathNotFound : statusFor(err, to->p_);
        }
        forget();
        to->forget();
        if (file) {
            int e = 0;
            ::tvm::win::detail::storeAttributes(to->p_, false, before, e);
        }
        return Status::Ok;
    }
    Status storeAttributes(uint32_t attributes) override {
        int err = 0;
        if (!::tvm::win::detail::storeAttributes(p_, isFolder(), attributes, err)) return statusFor(err, p_);
        return Status::Ok;
    }
    Status setModified(const struct timespec& when) override {
        // Setting the time through the library leaves a file with no
        // attributes: they are put back as they were.
        const uint32_t before = attributes() & kStoredBits;
        int err = 0;
        if (!::tvm::win::detail::setModified(p_, when.tv_sec, info()->atime, err)) return statusFor(err, p_);
        if (!isFolder() && !::tvm::win::detail::storeAttributes(p_, false, before, err)) return statusFor(err, p_);
        forget();
        return Status::Ok;
    }
    std::unique_ptr<volume::Stream> open(volume::OpenMode mode, Status& status) override {
        using volume::OpenMode;
        const bool creates = mode == OpenMode::Create || mode == OpenMode::CreateOrAppend;
        const bool append = mode == OpenMode::Append || mode == OpenMode::CreateOrAppend;
        int flags = 0;
        switch (mode) {
            case OpenMode::Read: flags = O_RDONLY; break;
            case OpenMode::ReadWrite: flags = O_RDWR; break;
            case OpenMode::Create: flags = O_RDWR | O_CREAT | O_TRUNC; break;
            case OpenMode::Append: flags = O_RDWR; break;
            case OpenMode::CreateOrAppend: flags = O_RDWR | O_CREAT; break;
        }
        // Asked first even before making a new file (see exists()): smbd
        // remembers the name of a file just deleted through it under
        // another letter case, and an exclusive create right after would
        // bring that spelling back. The lookup that misses makes it forget.
        const bool created = !exists();
        // An NT server refuses to overwrite a hidden or system file unless
        // the create names those attributes, which the library cannot: such
        // a file is opened as it is and emptied, keeping its attributes.
        const bool emptied = mode == OpenMode::Create && !created && isFile() &&
                             (attributes() & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        if (emptied) flags = O_RDWR;
        SMBCFILE* f = openRaw(p_, flags);
        if (!f) {
            const int e = errno;
            status = e == ENOENT && creates
                         ? (missingStatus(p_) == Status::NoShare ? Status::NoShare : Status::PathNotFound)
                         : statusFor(e, p_);
            return nullptr;
        }
        auto file = std::make_unique<SmbStream>(p_, contextFor(p_), f, created, append);
        if (emptied) {
            if (const Status s = file->truncate(0); s != Status::Ok) {
                status = s;
                return nullptr;
            }
        }
        if (append) {
            int64_t at = 0;
            if (const Status s = file->seek(0, SEEK_END, at); s != Status::Ok) {
                status = s;
                return nullptr;
            }
        }
        forget();
        status = Status::Ok;
        return file;
    }

    Status list(const std::function<bool(const std::string&)>& wanted, std::vector<volume::Entry>& out) override {
        int err = 0;
        auto entries = listFolder(p_, err);
        if (!entries) return statusFor(err, p_);
        const auto shorts = shortNamesFor(*entries);
        for (const auto& en : *entries) {
            if (!wanted(en.name)) continue;
            volume::Entry e;
            e.name = en.name;
            e.shortName = shorts.at(en.name);
            e.attributes = en.attributes == 0 ? FILE_ATTRIBUTE_NORMAL : en.attributes;
            e.size = en.isDir ? 0 : en.size;
            e.modified = en.mtime;
            out.push_back(std::move(e));
        }
        return Status::Ok;
    }
    Status shortPath(std::string& out) override {
        out = "\\\\" + p_.server + "\\" + p_.share;  // as given, as the folder view
        SmbPath folder = p_;
        folder.components.clear();
        for (const auto& name : p_.components) {
            int err = 0;
            auto entries = listFolder(folder, err);
            if (!entries) return statusFor(err, folder);
            const auto shorts = shortNamesFor(*entries);
            std::string shortName;
            for (const auto& e : *entries)
                if (equalsNoCase(e.name, name)) shortName = shorts.at(e.name);
            if (shortName.empty()) shortName = own83Name(name).value_or(upperAscii(name));
            out += "\\" + shortName;
            folder.components.push_back(name);
        }
        if (p_.components.empty()) out += "\\";
        return Status::Ok;
    }
    Resolved resolved() const override {
        Resolved r;
        r.computer = p_.computer;
        r.drive = p_.drive;
        r.windowsPath = windowsPath_;
        r.host = urlOf(p_);  // no host folder: the URL tells two paths apart
        r.isRoot = p_.isRoot();
        return r;
    }

private:
    const std::optional<Info>& info() const {
        if (!asked_) {
            asked_ = true;
            statErr_ = 0;
            info_ = statOf(p_, statErr_);
        }
        return info_;
    }
    // The entry changed: asked again when next wanted.
    void forget() { asked_ = false; }
    bool sameShare(const SmbPlace& o) const {
        return equalsNoCase(p_.host, o.p_.host) && p_.port == o.p_.port && equalsNoCase(p_.share, o.p_.share);
    }

    SmbPath p_;
    std::string windowsPath_;
    mutable bool asked_ = false;
    mutable std::optional<Info> info_;
    mutable int statErr_ = 0;
};

}  // namespace

// ------------------------------------------------------------ public face

bool onSmbShare(const std::string& path) { return smbPathOf(path).has_value(); }

void setSmbTimeout(int milliseconds) {
    std::lock_guard lock(clientMutex);
    timeoutMs = milliseconds;
    for (auto& [address, c] : clients()) c->setTimeout(milliseconds);
}

int smbTimeout() { return timeoutMs; }

namespace smb {

std::unique_ptr<volume::Place> place(const std::string& path, volume::Status& why) {
    why = Status::Ok;
    auto p = smbPathOf(path);
    if (!p) return nullptr;
    if (p->error == Status::Ok && p->byName) {
        // Connected at the address that answers to the name: the library's
        // own name query waits 250 ms, too short for a slow link.
        if (auto address = addressOfName(p->computer))
            p->host = *address;
        else if (isAsciiName(p->computer))
            p->error = Status::NoServer;  // no one answers to the name
    }
    if (p->error != Status::Ok) {
        why = p->error;
        return nullptr;
    }
    // Journalled as the folder view journals it: the path as given.
    std::string given = p->windowsPath();
    resolveShortNames(*p);
    return std::make_unique<SmbPlace>(std::move(*p), std::move(given));
}

}  // namespace smb

}  // namespace tvm::win::detail
