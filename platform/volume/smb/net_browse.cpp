#include "platform/volume/smb/net_browse.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <libsmbclient.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/volume/smb/smb_library.h"
#include "platform/text.h"

namespace tvm::platform {

namespace {

namespace fs = std::filesystem;

// Seconds one browse request waits for an answer.
constexpr int kTimeoutMs = 5000;

// Samba's client state in a folder of the process's own, removed at exit.
struct ClientState {
    fs::path folder;
    ~ClientState() {
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
};

std::mutex g_mutex;
const win::detail::SmbLibrary* g_lib = nullptr;
SMBCCTX* g_ctx = nullptr;
int g_startError = 0;

void anonymous(SMBCCTX*, const char*, const char*, char*, int, char* user, int, char* password, int) {
    user[0] = '\0';
    password[0] = '\0';
}

// The browse context, made once; nullptr with g_startError set when it cannot be.
SMBCCTX* context() {
    if (g_ctx || g_startError) return g_ctx;
    const win::detail::SmbLibrary* lib = win::detail::smbLibrary();
    if (!lib) {
        g_startError = ENOSYS;
        return nullptr;
    }
    static ClientState state;
    std::string tmpl = (fs::temp_directory_path() / "tvmbrowse-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        g_startError = errno;
        return nullptr;
    }
    state.folder = tmpl;
    // Names by broadcast only, as the computers of a workgroup find each other.
    std::ofstream conf(state.folder / "smb.conf");
    conf << "[global]\nname resolve order = bcast\nclient min protocol = NT1\nclient max protocol = NT1\n";
    for (const char* key : {"lock directory", "state directory", "cache directory", "private dir", "pid directory"})
        conf << key << " = " << state.folder.string() << "\n";
    conf << "log level = 0\n";
    conf.close();
    SMBCCTX* ctx = lib->new_context();
    if (!ctx) {
        g_startError = ENOMEM;
        return nullptr;
    }
    lib->setConfiguration(ctx, (state.folder / "smb.conf").c_str());
    lib->setOptionProtocols(ctx, "NT1", "NT1");
    lib->setTimeout(ctx, kTimeoutMs);
    lib->setFunctionAuthDataWithContext(ctx, anonymous);
    if (!lib->init_context(ctx)) {
        g_startError = errno ? errno : EIO;
        return nullptr;
    }
    g_lib = lib;
    g_ctx = ctx;
    return g_ctx;
}

Browsed list(const std::string& url, unsigned type) {
    std::lock_guard lock(g_mutex);
    Browsed out;
    SMBCCTX* ctx = context();
    if (!ctx) {
        out.error = g_startError;
        return out;
    }
    errno = 0;
    SMBCFILE* dir = g_lib->getFunctionOpendir(ctx)(ctx, url.c_str());
    if (!dir) {
        out.error = errno ? errno : EIO;
        return out;
    }
    while (const smbc_dirent* e = g_lib->getFunctionReaddir(ctx)(ctx, dir))
        if (e->smbc_type == type)
            out.entries.push_back({utf8ToCp1252(e->name), utf8ToCp1252(e->comment ? e->comment : "")});
    g_lib->getFunctionClosedir(ctx)(ctx, dir);
    return out;
}

// How long the walk's name query waits for its answer: twice the 250 ms
// libsmbclient waits, so that a computer behind a slow link is found too.
constexpr int kNameQueryMs = 500;

// The IPv4 address of the computer that answers to NAME (type 0x20, the
// file server), asked by a NetBIOS name query (RFC 1002, 4.2.12) broadcast
// on the subnet of each interface, sent again halfway through `waitMs` when
// no answer came (a datagram may be lost); nothing when no answer comes
// within `waitMs`, or for a name with letters beyond ASCII (their encoding
// on the wire is the servers' code page).
std::optional<std::string> queryName(const std::string& cp1252Name, int waitMs) {
    if (cp1252Name.empty() || cp1252Name.size() > 15) return std::nullopt;
    uint8_t q[50] = {};
    static std::atomic<uint16_t> serial{0};
    const uint16_t id = static_cast<uint16_t>((::getpid() << 4) + ++serial);
    q[0] = static_cast<uint8_t>(id >> 8);
    q[1] = static_cast<uint8_t>(id);
    q[2] = 0x01;  // query, recursion desired
    q[3] = 0x10;  // broadcast
    q[5] = 1;     // one question
    q[12] = 32;
    for (size_t i = 0; i < 16; ++i) {
        unsigned char c = i < cp1252Name.size() ? static_cast<unsigned char>(cp1252Name[i]) : ' ';
        if (i == 15) c = 0x20;
        if (c >= 0x80 || c < 0x20) return std::nullopt;
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        q[13 + 2 * i] = static_cast<uint8_t>('A' + (c >> 4));
        q[14 + 2 * i] = static_cast<uint8_t>('A' + (c & 15));
    }
    q[47] = 0x20;  // NB
    q[49] = 1;     // IN
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Sends the query to each interface's broadcast address; false when it
    // went nowhere.
    auto broadcast = [&] {
        ifaddrs* interfaces = nullptr;
        if (::getifaddrs(&interfaces) != 0) return false;
        int sent = 0;
        for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask || !(i->ifa_flags & IFF_UP) ||
                (i->ifa_flags & IFF_LOOPBACK))
                continue;
            // The subnet's broadcast address from the address and its mask: an
            // address may be set without one of its own.
            sockaddr_in address{}, mask{};
            std::memcpy(&address, i->ifa_addr, sizeof address);
            std::memcpy(&mask, i->ifa_netmask, sizeof mask);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = address.sin_addr.s_addr | ~mask.sin_addr.s_addr;
            to.sin_port = htons(137);
            if (::sendto(fd, q, sizeof q, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == sizeof q) ++sent;
        }
        ::freeifaddrs(interfaces);
        return sent > 0;
    };
    if (!broadcast()) return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    const auto resend = start + std::chrono::milliseconds(waitMs / 2);
    const auto end = start + std::chrono::milliseconds(waitMs);
    bool resent = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!resent && now >= resend) {
            broadcast();
            resent = true;
        }
        const auto until = resent ? end : resend;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        if (left <= 0) {
            if (resent) return std::nullopt;
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) continue;
        uint8_t r[576];
        const ssize_t n = ::recv(fd, r, sizeof r, 0);
        // A positive answer to this query: its id, a response, no error, an
        // answer record whose name is the question's.
        if (n < 62 || r[0] != q[0] || r[1] != q[1] || !(r[2] & 0x80) || (r[3] & 0x0F) || (r[6] | r[7]) == 0 ||
            std::memcmp(r + 12, q + 12, 34) != 0)
            continue;
        // Type, class, time to live, length, then flags and the address.
        const size_t rdLength = static_cast<size_t>(r[54]) << 8 | r[55];
        if (rdLength < 6) continue;
        char text[INET_ADDRSTRLEN];
        if (!::inet_ntop(AF_INET, r + 58, text, sizeof text)) continue;
        return std::string(text);
    }
}

}  // namespace

std::optional<std::string> resolveNetbiosName(const std::string& cp1252Name, int waitMs) {
    return queryName(cp1252Name, waitMs);
}

Browsed browseWorkgroups() { return list("smb://", SMBC_WORKGROUP); }
Browsed browseComputers(const std::string& workgroup) { return list("smb://" + cp1252ToUtf8(workgroup), SMBC_SERVER); }
// smb://NAME first asks whether NAME is a workgroup (broadcast queries that
// go unanswered, about 500 ms in all) before it lists the computer's
// shares; at the address that answers to the name they come without that
// wait. A name that does not answer, or an address that does not list, is
// asked as before, and answers as before.
Browsed browseShares(const std::string& computer) {
    if (const auto address = queryName(computer, kNameQueryMs)) {
        Browsed atAddress = list("smb://" + *address, SMBC_FILE_SHARE);
        if (!atAddress.error) return atAddress;
    }
    return list("smb://" + cp1252ToUtf8(computer), SMBC_FILE_SHARE);
}

}  // namespace tvm::platform
