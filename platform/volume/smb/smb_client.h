// Shares reached over SMB (libsmbclient) instead of a world folder: the
// files layer hands every operation whose path lies on a share of a
// computer with "smb = HOST:PORT" in network.ini to the functions below,
// which answer with the same results and Windows codes as the folder view.
// Local paths of the running computer never come here.
//
// The world's description still decides what is visible: a network that is
// down, a computer that is unknown or switched off answer as they do for
// the folder view (ERROR_BAD_NETPATH) before anything is sent. Beyond that
// the server answers: nothing listening or no answer within the time-out
// ERROR_BAD_NETPATH, a share it does not offer ERROR_BAD_NET_NAME, a
// refusal ERROR_ACCESS_DENIED, a full disk ERROR_DISK_FULL, a connection
// lost while a file is open ERROR_NETNAME_DELETED.
//
// Changes are journalled like the folder view's, in the journal of the
// computer that owns the share. A computer of a real network has no folder
// in the world: platform::journal then writes nothing.
//
// Short names: SMB2 servers report none, so the 8.3 names of a share's
// entries are computed with the layer's own rule (volume/short_names.cpp) from the
// folder's listing: a name that is its own short name keeps it, the others
// are numbered in the order of their names. They are not stored.
//
// One client context serves the process (made on first use, freed at exit);
// it signs in as guest, never with a password, reads no smb.conf, and gives
// up on a server after the time-out below. The platform is used from one
// thread; a mutex guards the context all the same.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/volume/volume.h"

namespace tvm::win::detail {

// Whether `path` (absolute or relative to the current folder) lies on a
// share of a reachable computer served over SMB. Cheap for other paths.
bool onSmbShare(const std::string& path);

// Connect and answer time-out in milliseconds (default 4000).
void setSmbTimeout(int milliseconds);
int smbTimeout();

namespace smb {

// The place `path` names on a share served over SMB (volume.h). Null with
// `why` Ok when the path lies on no such share, null with `why` set when it
// does but the share cannot be reached (NoServer, NoShare).
std::unique_ptr<volume::Place> place(const std::string& path, volume::Status& why);
std::optional<Resolved> resolvePath(const std::string& path);
std::optional<std::string> getShortPathName(const std::string& path);
// FindFiles on a share folder; `matches` is the listing's own mask test.
using NameMatcher = bool (*)(const std::string& mask, const std::string& name);
std::vector<FindEntry> findFiles(const std::string& folder, const std::string& mask, bool includeHiddenAndSystem,
                                 NameMatcher matches);

}  // namespace smb

}  // namespace tvm::win::detail
