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

namespace tvm::win::detail {

// Whether `path` (absolute or relative to the current folder) lies on a
// share of a reachable computer served over SMB. Cheap for other paths.
bool onSmbShare(const std::string& path);

// Connect and answer time-out in milliseconds (default 4000).
void setSmbTimeout(int milliseconds);
int smbTimeout();

// An open file on a share.
class SmbFile {
public:
    virtual ~SmbFile() = default;
    virtual ssize_t read(void* buffer, size_t count, uint32_t& error) = 0;
    virtual bool write(const void* buffer, size_t count, uint32_t& error) = 0;
    virtual int64_t seek(int64_t offset, int whence, uint32_t& error) = 0;  // -1 on failure
    virtual bool truncate(int64_t size, uint32_t& error) = 0;
    virtual std::optional<int64_t> size(uint32_t& error) = 0;
    // Closes; a written file gets its archive bit. Never throws.
    virtual void close() = 0;
    virtual const std::string& windowsPath() const = 0;
    virtual const std::string& computer() const = 0;
    virtual bool created() const = 0;
};

namespace smb {

std::optional<Resolved> resolvePath(const std::string& path);
bool fileExists(const std::string& path);
bool directoryExists(const std::string& path);
uint32_t getFileAttributes(const std::string& path);
bool setFileAttributes(const std::string& path, uint32_t attributes);
bool createDirectory(const std::string& path);
bool removeDirectory(const std::string& path);
bool deleteFile(const std::string& path);
// Either end (or both) on an SMB share; the other may be local or a share
// in the folder view.
bool copyFile(const std::string& from, const std::string& to, bool failIfExists);
bool moveFile(const std::string& from, const std::string& to);
bool setFileDosDateTime(const std::string& path, uint32_t dosDateTime);
std::optional<uint32_t> getFileDosDateTime(const std::string& path);
std::optional<std::string> getShortPathName(const std::string& path);
// FindFiles on a share folder; `matches` is the listing's own mask test.
using NameMatcher = bool (*)(const std::string& mask, const std::string& name);
std::vector<FindEntry> findFiles(const std::string& folder, const std::string& mask, bool includeHiddenAndSystem,
                                 NameMatcher matches);
std::optional<std::string> readFileBytes(const std::string& path);
bool writeFileBytes(const std::string& path, const std::string& bytes, bool append);
std::optional<uint64_t> getFileSize(const std::string& path);
// Throws InOutError like File's constructor.
std::unique_ptr<SmbFile> openFile(const std::string& path, File::Mode mode);

}  // namespace smb

}  // namespace tvm::win::detail
