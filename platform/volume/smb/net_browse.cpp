#include "platform/volume/smb/net_browse.h"

#include <libsmbclient.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>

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

}  // namespace

Browsed browseWorkgroups() { return list("smb://", SMBC_WORKGROUP); }
Browsed browseComputers(const std::string& workgroup) { return list("smb://" + cp1252ToUtf8(workgroup), SMBC_SERVER); }
Browsed browseShares(const std::string& computer) { return list("smb://" + cp1252ToUtf8(computer), SMBC_FILE_SHARE); }

}  // namespace tvm::platform
