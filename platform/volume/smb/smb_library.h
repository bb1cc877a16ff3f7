// libsmbclient, loaded the first time a share served over SMB is reached
// or the network is browsed.
// Most worlds never reach one, and a program linked with the library loads
// about a hundred more shared libraries at every start; so the platform
// links none of it and looks up the few entry points it uses here.
#pragma once

#include <libsmbclient.h>

#include <string>

namespace tvm::win::detail {

struct SmbLibrary {
    decltype(&::smbc_new_context) new_context = nullptr;
    decltype(&::smbc_free_context) free_context = nullptr;
    decltype(&::smbc_init_context) init_context = nullptr;
    decltype(&::smbc_setConfiguration) setConfiguration = nullptr;
    decltype(&::smbc_setDebug) setDebug = nullptr;
    decltype(&::smbc_setOptionDebugToStderr) setOptionDebugToStderr = nullptr;
    decltype(&::smbc_setOptionUseKerberos) setOptionUseKerberos = nullptr;
    decltype(&::smbc_setOptionFallbackAfterKerberos) setOptionFallbackAfterKerberos = nullptr;
    decltype(&::smbc_setOptionUseCCache) setOptionUseCCache = nullptr;
    decltype(&::smbc_setOptionNoAutoAnonymousLogin) setOptionNoAutoAnonymousLogin = nullptr;
    decltype(&::smbc_setOptionCaseSensitive) setOptionCaseSensitive = nullptr;
    decltype(&::smbc_setOptionProtocols) setOptionProtocols = nullptr;
    decltype(&::smbc_setTimeout) setTimeout = nullptr;
    decltype(&::smbc_setFunctionAuthDataWithContext) setFunctionAuthDataWithContext = nullptr;
    decltype(&::smbc_getFunctionOpen) getFunctionOpen = nullptr;
    decltype(&::smbc_getFunctionRead) getFunctionRead = nullptr;
    decltype(&::smbc_getFunctionWrite) getFunctionWrite = nullptr;
    decltype(&::smbc_getFunctionLseek) getFunctionLseek = nullptr;
    decltype(&::smbc_getFunctionFtruncate) getFunctionFtruncate = nullptr;
    decltype(&::smbc_getFunctionFstat) getFunctionFstat = nullptr;
    decltype(&::smbc_getFunctionClose) getFunctionClose = nullptr;
    decltype(&::smbc_getFunctionStat) getFunctionStat = nullptr;
    decltype(&::smbc_getFunctionOpendir) getFunctionOpendir = nullptr;
    decltype(&::smbc_getFunctionReaddir) getFunctionReaddir = nullptr;
    decltype(&::smbc_getFunctionReaddirPlus2) getFunctionReaddirPlus2 = nullptr;
    decltype(&::smbc_getFunctionClosedir) getFunctionClosedir = nullptr;
    decltype(&::smbc_getFunctionChmod) getFunctionChmod = nullptr;
    decltype(&::smbc_getFunctionSetxattr) getFunctionSetxattr = nullptr;
    decltype(&::smbc_getFunctionUtimes) getFunctionUtimes = nullptr;
    decltype(&::smbc_getFunctionUnlink) getFunctionUnlink = nullptr;
    decltype(&::smbc_getFunctionMkdir) getFunctionMkdir = nullptr;
    decltype(&::smbc_getFunctionRmdir) getFunctionRmdir = nullptr;
    decltype(&::smbc_getFunctionRename) getFunctionRename = nullptr;
};

// The library with every entry point found, loaded once and kept for the
// life of the process; nullptr when it is not installed or lacks one of
// them (a line on stderr then says which, once).
const SmbLibrary* smbLibrary();

}  // namespace tvm::win::detail
