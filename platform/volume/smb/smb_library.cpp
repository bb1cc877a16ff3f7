/*
 * Loads libsmbclient at run time and fills one table of function pointers with the entry points
 * the platform calls. The first call of the public function does the loading, and later calls get
 * the same answer back without trying again. The table is handed out only when every lookup
 * succeeded, so code holding it can call through its pointers without testing each one.
 */
#include "platform/volume/smb/smb_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace tvm::win::detail {

namespace {

// The type of `into` gives the cast its target, so each pointer keeps the signature the library's
// header declares. Only the first name not found is kept in `missing`; later misses leave it
// alone.
template <class F>
bool find(void* handle, const char* name, F& into, std::string& missing) {
    into = reinterpret_cast<F>(::dlsym(handle, name));
    if (!into && missing.empty()) missing = name;
    return into != nullptr;
}

const SmbLibrary* load() {
    // The run-time name of the library (Debian's libsmbclient0).
    void* handle = ::dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror describes the latest failure and may return null, hence the library's name as a
        // fallback text.
        const char* why = ::dlerror();
        std::fprintf(stderr, "installTVM: shares over SMB cannot be reached: %s\n", why ? why : "libsmbclient.so.0");
        return nullptr;
    }
    // Static, because the address returned below must outlive this call. Nothing here locks; the
    // call_once in smbLibrary is what keeps two threads from filling it together.
    static SmbLibrary lib;
    std::string missing;
    // The results are ignored on purpose: a miss shows in `missing`, which is tested once after
    // the last lookup.
    find(handle, "smbc_new_context", lib.new_context, missing);
    find(handle, "smbc_free_context", lib.free_context, missing);
    find(handle, "smbc_init_context", lib.init_context, missing);
    find(handle, "smbc_setConfiguration", lib.setConfiguration, missing);
    find(handle, "smbc_setDebug", lib.setDebug, missing);
    find(handle, "smbc_setOptionDebugToStderr", lib.setOptionDebugToStderr, missing);
    find(handle, "smbc_setOptionUseKerberos", lib.setOptionUseKerberos, missing);
    find(handle, "smbc_setOptionFallbackAfterKerberos", lib.setOptionFallbackAfterKerberos, missing);
    find(handle, "smbc_setOptionUseCCache", lib.setOptionUseCCache, missing);
    find(handle, "smbc_setOptionNoAutoAnonymousLogin", lib.setOptionNoAutoAnonymousLogin, missing);
    find(handle, "smbc_setOptionCaseSensitive", lib.setOptionCaseSensitive, missing);
    find(handle, "smbc_setOptionProtocols", lib.setOptionProtocols, missing);
    find(handle, "smbc_setTimeout", lib.setTimeout, missing);
    find(handle, "smbc_setFunctionAuthDataWithContext", lib.setFunctionAuthDataWithContext, missing);
    find(handle, "smbc_getFunctionOpen", lib.getFunctionOpen, missing);
    find(handle, "smbc_getFunctionRead", lib.getFunctionRead, missing);
    find(handle, "smbc_getFunctionWrite", lib.getFunctionWrite, missing);
    find(handle, "smbc_getFunctionLseek", lib.getFunctionLseek, missing);
    find(handle, "smbc_getFunctionFtruncate", lib.getFunctionFtruncate, missing);
    find(handle, "smbc_getFunctionFstat", lib.getFunctionFstat, missing);
    find(handle, "smbc_getFunctionClose", lib.getFunctionClose, missing);
    find(handle, "smbc_getFunctionStat", lib.getFunctionStat, missing);
    find(handle, "smbc_getFunctionOpendir", lib.getFunctionOpendir, missing);
    find(handle, "smbc_getFunctionReaddir", lib.getFunctionReaddir, missing);
    find(handle, "smbc_getFunctionReaddirPlus2", lib.getFunctionReaddirPlus2, missing);
    find(handle, "smbc_getFunctionClosedir", lib.getFunctionClosedir, missing);
    find(handle, "smbc_getFunctionChmod", lib.getFunctionChmod, missing);
    find(handle, "smbc_getFunctionSetxattr", lib.getFunctionSetxattr, missing);
    find(handle, "smbc_getFunctionUtimes", lib.getFunctionUtimes, missing);
    find(handle, "smbc_getFunctionUnlink", lib.getFunctionUnlink, missing);
    find(handle, "smbc_getFunctionMkdir", lib.getFunctionMkdir, missing);
    find(handle, "smbc_getFunctionRmdir", lib.getFunctionRmdir, missing);
    find(handle, "smbc_getFunctionRename", lib.getFunctionRename, missing);
    if (!missing.empty()) {
        std::fprintf(stderr, "installTVM: shares over SMB cannot be reached: libsmbclient.so.0 has no %s\n",
                     missing.c_str());
        return nullptr;  // the library stays loaded: nothing of it runs
    }
    return &lib;
}

}  // namespace

// A failure is remembered like a success: a library installed while the process runs is not
// noticed until the next start, and the message is not printed again.
const SmbLibrary* smbLibrary() {
    static std::once_flag once;
    static const SmbLibrary* lib = nullptr;
    std::call_once(once, [] { lib = load(); });
    return lib;
}

}  // namespace tvm::win::detail
