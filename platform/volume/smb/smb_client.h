// Shares reached over SMB (libsmbclient) instead of a world folder: a
// path on a share of a computer with "smb = HOST:PORT" in network.ini is a
// place on this volume (volume.h), which the files layer acts on with the
// same rules as on the folder view. Local paths of the running computer
// never come here.
//
// The world's description still decides what is visible: a network that is
// down, a computer that is unknown or switched off are not served over SMB
// (the folder view answers for them) and nothing is sent. Beyond that the
// server answers: nothing listening or no answer within the time-out is
// NoServer, a share it does not offer NoShare, a refusal Denied, a full
// disk DiskFull, a connection lost while a file is open ConnectionLost.
//
// The volume journals nothing: the files layer journals its changes as the
// folder view's, in the journal of the computer that owns the share.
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

}  // namespace smb

}  // namespace tvm::win::detail
