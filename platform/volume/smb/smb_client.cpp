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

#include "platform/volume/folder/drive_capacity.h"
#include "platform/errors.h"
#include "platform/volume/folder/folder_view.h"
#include "platform/host/host_io.h"
#include "platform/journal.h"
#include "platform/session.h"
#include "platform/volume/smb/smb_client.h"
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

constexpr uint32_t kStoredBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr size_t kBlock = 1 << 16;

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
    std::string host;
    uint16_t port = 445;
    std::string share;                    // as the caller spells it (journal lines keep it)
    std::string urlShare;                 // as network.ini names it: the one spelling in URLs
    char drive = 'C';                     // the drive the share exposes
    std::vector<std::string> components;  // CP1252, normalised
    uint32_t error = ERROR_SUCCESS;       // a share the computer does not offer, a host that is no host name
    bool byName = false;                  // reached by its NetBIOS name (browsing): no address to connect to

    std::string windowsPath() const {
        std::string s = "\\\\" + computer + "\\" + share + "\\";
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
    p.host = comp->smbHost;
    p.port = comp->smbPort ? comp->smbPort : 445;
    p.byName = comp->smbByName;
    p.share = parsed->share;
    p.urlShare = parsed->share;
    p.components = parsed->components;
    p.error = ERROR_BAD_NET_NAME;
    for (const auto& s : comp->shares) {
        if (equalsNoCase(s.name, parsed->share)) {
            p.drive = s.drive;  // the share keeps the caller's spelling, as the folder view journals it
            p.urlShare = s.name;
            p.error = ERROR_SUCCESS;
        }
    }
    if (!plainHost(p.host)) p.error = ERROR_BAD_NETPATH;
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
uint32_t missingCode(const SmbPath& p) {
    int err = 0;
    if (!p.isRoot()) {
        if (auto parent = statOf(p.parent(), err)) return parent->isDir ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        if (unreachable(err, p)) return ERROR_BAD_NETPATH;
    }
    SmbPath root = p;
    root.components.clear();
    if (statOf(root, err)) return ERROR_PATH_NOT_FOUND;
    return unreachable(err, p) ? ERROR_BAD_NETPATH : ERROR_BAD_NET_NAME;
}

uint32_t codeFor(int err, const SmbPath& p) {
    if (unreachable(err, p) || err == ENOSYS) return ERROR_BAD_NETPATH;
    if (err == ENOENT) return missingCode(p);
    return commonErrnoCode(err);
}

// During the reading or writing of an open file: a lost connection is the
// network name that went away.
uint32_t ioCode(int err, uint32_t otherwise) {
    if (isConnectionError(err) || err == EBADF || err == EIO) return ERROR_NETNAME_DELETED;
    if (err == ENOSPC || err == EDQUOT) return ERROR_DISK_FULL;
    if (err == EACCES || err == EPERM) return ERROR_ACCESS_DENIED;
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

// The path of an SMB operation, ready for use; nullopt with the last error
// set when the share cannot be reached.
std::optional<SmbPath> target(const std::string& path) {
    auto p = smbPathOf(path);
    if (!p) {
        fail(ERROR_BAD_NETPATH);  // the callers checked onSmbShare first
        return std::nullopt;
    }
    if (p->error != ERROR_SUCCESS) {
        fail(p->error);
        return std::nullopt;
    }
    resolveShortNames(*p);
    return p;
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

uint32_t dosTimeOf(time_t t) {
    return FileTimeToDosDateTime(std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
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

void log(const std::string& computer, const char* action, const std::string& detail) {
    platform::journal(computer, action, detail);
}

// ------------------------------------------------------------- open files

class OpenSmbFile final : public SmbFile {
public:
    OpenSmbFile(SmbPath p, SMBCCTX* ctx, SMBCFILE* f, bool created)
        : path_(std::move(p)), ctx_(ctx), file_(f), created_(created) {
        windowsPath_ = path_.windowsPath();
    }
    ~OpenSmbFile() override { close(); }

    ssize_t read(void* buffer, size_t count, uint32_t& error) override {
        std::lock_guard lock(clientMutex);
        SMBCCTX* c = ctx_;
        if (!c || !file_) return error = ERROR_INVALID_HANDLE, -1;
        const ssize_t n = smbc().getFunctionRead(c)(c, file_, buffer, count);
        if (n < 0) error = ioCode(errno, ERROR_READ_FAULT);
        return n;
    }
    bool write(const void* buffer, size_t count, uint32_t& error) override {
        std::lock_guard lock(clientMutex);
        SMBCCTX* c = ctx_;
        if (!c || !file_) return error = ERROR_INVALID_HANDLE, false;
        const auto* in = static_cast<const char*>(buffer);
        while (count > 0) {
            const ssize_t n = smbc().getFunctionWrite(c)(c, file_, in, count);
            if (n <= 0) {
                error = n < 0 ? ioCode(errno, ERROR_WRITE_FAULT) : ERROR_WRITE_FAULT;
                return false;
            }
            written_ = true;
            in += n;
            count -= static_cast<size_t>(n);
        }
        return true;
    }
    int64_t seek(int64_t offset, int whence, uint32_t& error) override {
        std::lock_guard lock(clientMutex);
        SMBCCTX* c = ctx_;
        if (!c || !file_) return error = ERROR_INVALID_HANDLE, -1;
        const off_t r = smbc().getFunctionLseek(c)(c, file_, static_cast<off_t>(offset), whence);
        if (r < 0) error = ioCode(errno, ERROR_INVALID_PARAMETER);
        return r;
    }
    bool truncate(int64_t size, uint32_t& error) override {
        std::lock_guard lock(clientMutex);
        SMBCCTX* c = ctx_;
        if (!c || !file_) return error = ERROR_INVALID_HANDLE, false;
        if (smbc().getFunctionFtruncate(c)(c, file_, static_cast<off_t>(size)) != 0) {
            error = ioCode(errno, ERROR_WRITE_FAULT);
            return false;
        }
        written_ = true;
        return true;
    }
    std::optional<int64_t> size(uint32_t& error) override {
        std::lock_guard lock(clientMutex);
        SMBCCTX* c = ctx_;
        if (!c || !file_) return error = ERROR_INVALID_HANDLE, std::nullopt;
        struct stat st {};
        if (smbc().getFunctionFstat(c)(c, file_, &st) != 0) {
            error = ioCode(errno, ERROR_INVALID_HANDLE);
            return std::nullopt;
        }
        return static_cast<int64_t>(st.st_size);
    }
    void close() override {
        std::lock_guard lock(clientMutex);
        if (!file_) return;
        smbc().getFunctionClose(ctx_)(ctx_, file_);
        file_ = nullptr;
        // Windows marks a written file for the next backup.
        if (written_ && !created_) {
            int err = 0;
            if (auto i = statOf(path_, err); i && !(i->mode & S_IXUSR))
                storeAttributes(path_, false, attributesOf(path_, *i) | FILE_ATTRIBUTE_ARCHIVE, err);
        }
    }
    const std::string& windowsPath() const override { return windowsPath_; }
    const std::string& computer() const override { return path_.computer; }
    bool created() const override { return created_; }
    bool written() const { return written_; }

private:
    SmbPath path_;
    std::string windowsPath_;
    SMBCCTX* ctx_ = nullptr;  // lives as long as the process
    SMBCFILE* file_ = nullptr;
    bool created_ = false;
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

// Opens a file on a share with the layer's checks (the folder view's);
// `created` tells whether it was new. nullptr and the last error on failure.
std::unique_ptr<OpenSmbFile> openChecked(const SmbPath& p, File::Mode mode) {
    const bool writes = mode != File::Mode::Read;
    const bool creates = mode == File::Mode::Create || mode == File::Mode::CreateOrAppend;
    int err = 0;
    // Asked first even before making a new file: smbd remembers the name
    // of a file just deleted through it under another letter case, and an
    // exclusive create right after would bring that spelling back. The
    // lookup that misses makes it forget.
    const auto info = statOf(p, err);
    if (!info && err != ENOENT) return fail(codeFor(err, p)), nullptr;
    if (p.isRoot() || (info && info->isDir)) return fail(ERROR_ACCESS_DENIED), nullptr;
    if (!info && !creates) return fail(missingCode(p)), nullptr;
    if (writes && info && (attributesOf(p, *info) & FILE_ATTRIBUTE_READONLY)) return fail(ERROR_ACCESS_DENIED), nullptr;
    int flags = 0;
    switch (mode) {
        case File::Mode::Read: flags = O_RDONLY; break;
        case File::Mode::ReadWrite: flags = O_RDWR; break;
        case File::Mode::Create: flags = O_RDWR | O_CREAT | O_TRUNC; break;
        case File::Mode::Append: flags = O_RDWR; break;
        case File::Mode::CreateOrAppend: flags = O_RDWR | O_CREAT; break;
    }
    SMBCFILE* f = openRaw(p, flags);
    if (!f) {
        const int e = errno;
        return fail(e == ENOENT && creates
                        ? (missingCode(p) == ERROR_BAD_NET_NAME ? ERROR_BAD_NET_NAME : ERROR_PATH_NOT_FOUND)
                        : codeFor(e, p)),
               nullptr;
    }
    auto file = std::make_unique<OpenSmbFile>(p, contextFor(p), f, !info.has_value());
    if (mode == File::Mode::Append || mode == File::Mode::CreateOrAppend) {
        uint32_t error = 0;
        if (file->seek(0, SEEK_END, error) < 0) return fail(error), nullptr;
    }
    return file;
}

// --------------------------------------------------------- either backend

// One end of a copy or move: a share served over SMB, or a path of the
// folder view (local drive or world share).
struct End {
    std::string given;
    std::optional<SmbPath> smb;
    std::optional<Target> local;
    std::optional<Info> info;  // SMB: when it exists

    bool exists() const { return smb ? info.has_value() : local->exists; }
    bool isDir() const { return smb ? info && info->isDir : local->exists && S_ISDIR(local->st.st_mode); }
    bool isRoot() const { return smb ? smb->isRoot() : local->r.isRoot; }
    std::string windowsPath() const { return smb ? smb->windowsPath() : local->r.windowsPath; }
    std::string computer() const { return smb ? smb->computer : local->r.computer; }
    uint32_t attributes() const {
        if (smb) return attributesOf(*smb, *info);
        return detail::attributesOf(local->r.host, local->st);
    }
    time_t mtime() const { return smb ? info->mtime : local->st.st_mtime; }
    uint32_t missing() const { return smb ? missingCode(*smb) : notFoundCode(local->r.host); }
};

std::optional<End> endOf(const std::string& path) {
    End e;
    e.given = path;
    if (onSmbShare(path)) {
        e.smb = target(path);
        if (!e.smb) return std::nullopt;
        int err = 0;
        e.info = statOf(*e.smb, err);
        if (!e.info && err != ENOENT) return fail(codeFor(err, *e.smb)), std::nullopt;
    } else {
        e.local = resolveTarget(path);
        if (!e.local) return std::nullopt;
    }
    return e;
}

// Reads and writes either end in blocks.
class Stream {
public:
    virtual ~Stream() = default;
    virtual ssize_t read(char* buf, size_t n, uint32_t& error) = 0;
    virtual bool write(const char* buf, size_t n, uint32_t& error) = 0;
    virtual bool close(uint32_t& error) = 0;
};

class SmbStream final : public Stream {
public:
    explicit SmbStream(std::unique_ptr<OpenSmbFile> f) : f_(std::move(f)) {}
    ssize_t read(char* buf, size_t n, uint32_t& error) override { return f_->read(buf, n, error); }
    bool write(const char* buf, size_t n, uint32_t& error) override { return f_->write(buf, n, error); }
    bool close(uint32_t&) override {
        f_->close();
        return true;
    }

private:
    std::unique_ptr<OpenSmbFile> f_;
};

class LocalStream final : public Stream {
public:
    explicit LocalStream(platform::host::Fd fd) : fd_(std::move(fd)) {}
    ssize_t read(char* buf, size_t n, uint32_t& error) override {
        for (;;) {
            const ssize_t r = ::read(fd_.get(), buf, n);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) error = ERROR_READ_FAULT;
            return r;
        }
    }
    bool write(const char* buf, size_t n, uint32_t& error) override {
        // A full simulated drive takes what fits, then fails like a full disk.
        const size_t room = roomOnDrive(fd_.get(), n);
        int err = 0;
        if (!platform::host::writeAll(fd_.get(), buf, room, err) || room < n) {
            error = room < n || err == ENOSPC || err == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
            return false;
        }
        return true;
    }
    bool close(uint32_t& error) override {
        if (fd_.close() != 0) return error = ERROR_WRITE_FAULT, false;
        return true;
    }

private:
    platform::host::Fd fd_;
};

std::unique_ptr<Stream> openRead(const End& e) {
    if (e.smb) {
        auto f = openChecked(*e.smb, File::Mode::Read);
        return f ? std::make_unique<SmbStream>(std::move(f)) : nullptr;
    }
    int err = 0;
    platform::host::Fd fd = openTarget(*e.local, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, err);
    if (!fd) return fail(errnoCode(err, e.local->r.host)), nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(ERROR_ACCESS_DENIED), nullptr;
    return std::make_unique<LocalStream>(std::move(fd));
}

std::unique_ptr<Stream> openWrite(const End& e) {
    if (e.smb) {
        auto f = openChecked(*e.smb, File::Mode::Create);
        return f ? std::make_unique<SmbStream>(std::move(f)) : nullptr;
    }
    const Target& t = *e.local;
    if (t.r.isRoot || (t.exists && S_ISDIR(t.st.st_mode))) return fail(ERROR_ACCESS_DENIED), nullptr;
    if (t.exists && (detail::attributesOf(t.r.host, t.st) & FILE_ATTRIBUTE_READONLY))
        return fail(ERROR_ACCESS_DENIED), nullptr;
    int err = 0;
    // Truncated once known not to be a hard link (see File::open).
    platform::host::Fd fd = openTarget(t, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK, 0666, err);
    if (!fd) return fail(err == ENOENT ? ERROR_PATH_NOT_FOUND : errnoCode(err, t.r.host)), nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || isHardLinked(st))
        return fail(ERROR_ACCESS_DENIED), nullptr;
    if (st.st_size > 0) noteResizing(fd.get(), 0);
    if (st.st_size > 0 && ::ftruncate(fd.get(), 0) != 0) return fail(ERROR_WRITE_FAULT), nullptr;
    return std::make_unique<LocalStream>(std::move(fd));
}

bool removeFile(const End& e) {
    if (e.smb) {
        std::lock_guard lock(clientMutex);
        SMBCCTX* c = contextFor(*e.smb);
        if (!c) return fail(ERROR_BAD_NETPATH);
        if (!retried([&] { return smbc().getFunctionUnlink(c)(c, urlOf(*e.smb).c_str()) == 0; }))
            return fail(codeFor(errno, *e.smb));
        return true;
    }
    if (!unlinkTarget(*e.local, 0)) return fail(errnoCode(errno, e.local->r.host));
    noteBytesFreed(e.local->r.host, static_cast<uint64_t>(e.local->st.st_size));
    indexRemoveAt(e.local->r.host);
    return true;
}

// Copies bytes, attributes and last-write time, as CopyFileA does; what a
// failed copy left behind is removed.
bool copyContent(const End& from, const End& to) {
    auto in = openRead(from);
    if (!in) return false;
    auto out = openWrite(to);
    if (!out) return false;
    std::vector<char> buf(kBlock);
    uint32_t error = ERROR_SUCCESS;
    bool ok = true;
    for (;;) {
        const ssize_t n = in->read(buf.data(), buf.size(), error);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!out->write(buf.data(), static_cast<size_t>(n), error)) {
            ok = false;
            break;
        }
    }
    if (!out->close(error)) ok = false;
    uint32_t ignored = 0;
    in->close(ignored);
    if (!ok) {
        const uint32_t saved = error;
        removeFile(to);
        return fail(saved);
    }
    const uint32_t attributes = from.attributes() & kStoredBits;
    if (to.smb) {
        int err = 0;
        setModified(*to.smb, from.mtime(), from.mtime(), err);
        storeAttributes(*to.smb, false, attributes, err);
    } else {
        // Through the folder the copy was made in (see Target).
        Target made = *to.local;
        made.exists = false;  // its stat and record are the old file's, if any
        made.dosRecord.clear();
        setTargetTime(made, {from.mtime(), 0});
        if (!to.local->exists) {
            const HostSplit at = splitHost(made.r.host);
            assignShortName(at.folder, at.name, -1, made.dir ? made.dir->get() : -1);
        }
        storeTargetAttributes(made, false, attributes);
    }
    return true;
}

// Whether two SMB ends name the same share of the same server.
bool sameShare(const End& a, const End& b) {
    return a.smb && b.smb && equalsNoCase(a.smb->host, b.smb->host) && a.smb->port == b.smb->port &&
           equalsNoCase(a.smb->share, b.smb->share);
}

bool samePath(const End& a, const End& b) {
    if (!sameShare(a, b) || a.smb->components.size() != b.smb->components.size()) return false;
    for (size_t i = 0; i < a.smb->components.size(); ++i)
        if (!equalsNoCase(a.smb->components[i], b.smb->components[i])) return false;
    return true;
}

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

std::optional<Resolved> resolvePath(const std::string& path) {
    auto p = target(path);
    if (!p) return std::nullopt;
    Resolved r;
    r.computer = p->computer;
    r.drive = p->drive;
    r.windowsPath = p->windowsPath();
    r.host = urlOf(*p);  // no host folder: the URL tells two paths apart
    r.isRoot = p->isRoot();
    return r;
}

namespace {

// An existing entry: its information, or nullopt with the last error set.
std::optional<Info> existing(const SmbPath& p) {
    int err = 0;
    auto i = statOf(p, err);
    if (!i) fail(codeFor(err, p));
    return i;
}

}  // namespace

bool fileExists(const std::string& path) {
    auto p = target(path);
    if (!p) return false;
    auto i = existing(*p);
    if (!i) return false;
    return !i->isDir ? true : fail(ERROR_FILE_NOT_FOUND);
}

bool directoryExists(const std::string& path) {
    auto p = target(path);
    if (!p) return false;
    auto i = existing(*p);
    if (!i) return false;
    return i->isDir ? true : fail(ERROR_PATH_NOT_FOUND);
}

uint32_t getFileAttributes(const std::string& path) {
    auto p = target(path);
    if (!p) return INVALID_FILE_ATTRIBUTES;
    auto i = existing(*p);
    if (!i) return INVALID_FILE_ATTRIBUTES;
    return attributesOf(*p, *i);
}

bool setFileAttributes(const std::string& path, uint32_t attributes) {
    auto p = target(path);
    if (!p) return false;
    auto i = existing(*p);
    if (!i) return false;
    if (p->isRoot()) return fail(ERROR_ACCESS_DENIED);
    int err = 0;
    if (!storeAttributes(*p, i->isDir, attributes, err)) return fail(codeFor(err, *p));
    log(p->computer, "ATTRIB", p->windowsPath() + " " + std::to_string(attributes & kStoredBits));
    return true;
}

bool createDirectory(const std::string& path) {
    auto p = target(path);
    if (!p) return false;
    if (p->isRoot()) return fail(ERROR_ALREADY_EXISTS);
    {
        std::lock_guard lock(clientMutex);
        SMBCCTX* c = contextFor(*p);
        if (!c) return fail(ERROR_BAD_NETPATH);
        if (!retried([&] { return smbc().getFunctionMkdir(c)(c, urlOf(*p).c_str(), 0777) == 0; })) {
            const int err = errno;
            return fail(err == ENOENT
                            ? (missingCode(*p) == ERROR_BAD_NET_NAME ? ERROR_BAD_NET_NAME : ERROR_PATH_NOT_FOUND)
                            : codeFor(err, *p));
        }
    }
    log(p->computer, "MKDIR", p->windowsPath());
    return true;
}

bool removeDirectory(const std::string& path) {
    auto p = target(path);
    if (!p) return false;
    if (p->isRoot()) return fail(ERROR_ACCESS_DENIED);
    auto i = existing(*p);
    if (!i) return false;
    if (!i->isDir) return fail(ERROR_DIRECTORY);
    if (attributesOf(*p, *i) & FILE_ATTRIBUTE_READONLY) return fail(ERROR_ACCESS_DENIED);
    {
        std::lock_guard lock(clientMutex);
        SMBCCTX* c = contextFor(*p);
        if (!c) return fail(ERROR_BAD_NETPATH);
        if (!retried([&] { return smbc().getFunctionRmdir(c)(c, urlOf(*p).c_str()) == 0; })) {
            const int err = errno;
            return fail(err == EEXIST ? ERROR_DIR_NOT_EMPTY : codeFor(err, *p));
        }
    }
    log(p->computer, "RMDIR", p->windowsPath());
    return true;
}

bool deleteFile(const std::string& path) {
    auto e = endOf(path);
    if (!e) return false;
    if (e->isRoot()) return fail(ERROR_ACCESS_DENIED);
    if (!e->exists()) return fail(e->missing());
    if (e->isDir() || (e->attributes() & FILE_ATTRIBUTE_READONLY)) return fail(ERROR_ACCESS_DENIED);
    if (!removeFile(*e)) return false;
    log(e->computer(), "DELETE", e->windowsPath());
    return true;
}

bool copyFile(const std::string& from, const std::string& to, bool failIfExists) {
    auto src = endOf(from);
    if (!src) return false;
    auto dst = endOf(to);
    if (!dst) return false;
    if (!src->exists()) return fail(src->missing());
    if (src->isDir() || src->isRoot()) return fail(ERROR_ACCESS_DENIED);
    if (dst->exists()) {
        // Copying a file onto itself would empty it.
        if (samePath(*src, *dst)) return fail(ERROR_SHARING_VIOLATION);
        if (failIfExists) return fail(ERROR_FILE_EXISTS);
    }
    if (!copyContent(*src, *dst)) return false;
    log(dst->computer(), "COPY", src->windowsPath() + " -> " + dst->windowsPath());
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool moveFile(const std::string& from, const std::string& to) {
    auto src = endOf(from);
    if (!src) return false;
    auto dst = endOf(to);
    if (!dst) return false;
    if (src->isRoot() || dst->isRoot()) return fail(ERROR_ACCESS_DENIED);
    if (!src->exists()) return fail(src->missing());
    // A new letter case for the same entry is a rename, not a clash.
    if (dst->exists() && !samePath(*src, *dst)) return fail(ERROR_ALREADY_EXISTS);
    if (sameShare(*src, *dst)) {
        std::lock_guard lock(clientMutex);
        SMBCCTX* c = contextFor(*src->smb);
        if (!c) return fail(ERROR_BAD_NETPATH);
        if (!retried([&] {
                return smbc().getFunctionRename(c)(c, urlOf(*src->smb).c_str(), c, urlOf(*dst->smb).c_str()) == 0;
            })) {
            const int err = errno;
            return fail(err == ENOENT ? ERROR_PATH_NOT_FOUND : codeFor(err, *dst->smb));
        }
    } else {
        // Between two servers, or a server and the folder view: a copy, then
        // the source goes. A folder does not move that way.
        if (src->isDir()) return fail(ERROR_NOT_SAME_DEVICE);
        if (!copyContent(*src, *dst)) return false;
        if (!removeFile(*src)) return false;
    }
    const std::string detail = src->windowsPath() + " -> " + dst->windowsPath();
    log(dst->computer(), "MOVE", detail);
    if (!equalsNoCase(src->computer(), dst->computer())) log(src->computer(), "MOVE", detail);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool setFileDosDateTime(const std::string& path, uint32_t dosDateTime) {
    auto p = target(path);
    if (!p) return false;
    auto i = existing(*p);
    if (!i) return false;
    // Setting the time needs the file opened for writing.
    if (i->isDir || (attributesOf(*p, *i) & FILE_ATTRIBUTE_READONLY)) return fail(ERROR_ACCESS_DENIED);
    const auto ft = DosDateTimeToFileTime(dosDateTime);
    if (!ft) return fail(ERROR_INVALID_PARAMETER);
    const time_t when = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(*ft));
    int err = 0;
    if (!setModified(*p, when, i->atime, err)) return fail(codeFor(err, *p));
    char text[32];
    std::snprintf(text, sizeof text, " %04u-%02u-%02u %02u:%02u:%02u", ((dosDateTime >> 25) & 127) + 1980,
                  (dosDateTime >> 21) & 15, (dosDateTime >> 16) & 31, (dosDateTime >> 11) & 31, (dosDateTime >> 5) & 63,
                  (dosDateTime & 31) * 2);
    log(p->computer, "TIME", p->windowsPath() + text);
    return true;
}

std::optional<uint32_t> getFileDosDateTime(const std::string& path) {
    auto p = target(path);
    if (!p) return std::nullopt;
    auto i = existing(*p);
    if (!i) return std::nullopt;
    return dosTimeOf(i->mtime);
}

std::optional<std::string> getShortPathName(const std::string& path) {
    auto p = target(path);
    if (!p) return std::nullopt;
    if (!existing(*p)) return std::nullopt;
    std::string out = "\\\\" + p->computer + "\\" + p->share;
    SmbPath folder = *p;
    folder.components.clear();
    for (const auto& name : p->components) {
        int err = 0;
        auto entries = listFolder(folder, err);
        if (!entries) return fail(codeFor(err, folder)), std::nullopt;
        const auto shorts = shortNamesFor(*entries);
        std::string shortName;
        for (const auto& e : *entries)
            if (equalsNoCase(e.name, name)) shortName = shorts.at(e.name);
        if (shortName.empty()) shortName = own83Name(name).value_or(upperAscii(name));
        out += "\\" + shortName;
        folder.components.push_back(name);
    }
    if (p->components.empty()) out += "\\";
    return out;
}

std::vector<FindEntry> findFiles(const std::string& folderPath, const std::string& mask, bool includeHiddenAndSystem,
                                 NameMatcher matches) {
    std::vector<FindEntry> out;
    auto p = target(folderPath);
    if (!p) return out;
    int err = 0;
    auto self = statOf(*p, err);
    if (!self || !self->isDir) {
        SetLastError(self || err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : codeFor(err, *p));
        return out;
    }
    auto entries = listFolder(*p, err);
    if (!entries) {
        SetLastError(codeFor(err, *p));
        return out;
    }
    if (!p->isRoot()) addDotEntries(out, mask, matches, dosTimeOf(self->mtime));
    const auto shorts = shortNamesFor(*entries);
    std::vector<FindEntry> found;
    for (const auto& en : *entries) {
        if (!matches(mask, en.name)) continue;
        FindEntry e;
        e.name = en.name;
        e.shortName = shorts.at(en.name);
        e.attributes = en.attributes == 0 ? FILE_ATTRIBUTE_NORMAL : en.attributes;
        if (!includeHiddenAndSystem && (e.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) continue;
        e.size = en.isDir ? 0 : en.size;
        e.dosDateTime = dosTimeOf(en.mtime);
        found.push_back(std::move(e));
    }
    return finishListing(std::move(out), std::move(found));
}

std::optional<std::string> readFileBytes(const std::string& path) {
    auto p = target(path);
    if (!p) return std::nullopt;
    auto f = openChecked(*p, File::Mode::Read);
    if (!f) return std::nullopt;
    std::string out;
    std::vector<char> buf(kBlock);
    for (;;) {
        uint32_t error = 0;
        const ssize_t n = f->read(buf.data(), buf.size(), error);
        if (n < 0) return fail(error), std::nullopt;
        if (n == 0) break;
        out.append(buf.data(), static_cast<size_t>(n));
    }
    return out;
}

bool writeFileBytes(const std::string& path, const std::string& bytes, bool append) {
    auto p = target(path);
    if (!p) return false;
    auto f = openChecked(*p, append ? File::Mode::CreateOrAppend : File::Mode::Create);
    if (!f) return false;
    uint32_t error = 0;
    const bool ok = f->write(bytes.data(), bytes.size(), error);
    const bool created = f->created();
    f->close();
    log(p->computer, created ? "CREATE" : "WRITE", p->windowsPath());
    if (!ok) return fail(error);
    SetLastError(ERROR_SUCCESS);
    return true;
}

std::optional<uint64_t> getFileSize(const std::string& path) {
    auto p = target(path);
    if (!p) return std::nullopt;
    auto i = existing(*p);
    if (!i) return std::nullopt;
    if (i->isDir) return fail(ERROR_ACCESS_DENIED), std::nullopt;
    return i->size;
}

std::unique_ptr<SmbFile> openFile(const std::string& path, File::Mode mode) {
    auto p = target(path);
    if (!p) throw InOutError(GetLastError());
    auto f = openChecked(*p, mode);
    if (!f) throw InOutError(GetLastError());
    return f;
}

}  // namespace smb

}  // namespace tvm::win::detail
