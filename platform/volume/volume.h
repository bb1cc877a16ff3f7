// Where a resolved path's bytes are: the one interface the folder view
// (volume/folder/) and the SMB client (volume/smb/) each implement. The
// Windows rules (which refusal, which error code, which journal line) are
// taken once above it, in platform/files.cpp, file.cpp and find.cpp; a
// volume only says what happened, in a small status of its own, and never
// journals. Not for use above the platform.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tvm::win::volume {

// What a volume answers. The files layer turns it into a Windows code at
// its edge (files_edge.h); a volume picks the status that names what its
// host said, not a code.
enum class Status : uint8_t {
    Ok,
    NotFound,          // the last name is not there, in a folder that is
    PathNotFound,      // a folder on the way is not there, or is no folder
    Exists,            // a name to make is taken
    NotEmpty,          // a folder to remove holds entries
    NotAFolder,        // a folder was asked for and this is none
    Denied,            // refused (by the host, the server, or a wall of the volume)
    DiskFull,          // no room left
    NoServer,          // the computer serving the share cannot be reached
    NoShare,           // the server offers no such share
    ConnectionLost,    // the connection went while a file was open
    IoError,           // the host failed to read or write (the caller says which)
    NotSameDevice,     // a rename to another volume
    InvalidName,       // the host refuses the name
    NameTooLong,       // the host refuses the name's length
    Busy,              // the entry is in use
    InvalidParameter,  // a position or size the host refuses
    BadHandle,         // the open file is no longer usable
};

// The ways a file is opened (File::Mode's, in the same order).
enum class OpenMode : uint8_t { Read, ReadWrite, Create, Append, CreateOrAppend };

// A copy's time and attributes, given to the new file as it is closed.
struct Stamp {
    struct timespec modified {};
    uint32_t attributes = 0;  // the stored bits
};

// An open file. One virtual call per operation; the bytes go straight to
// the host (or the server) from the caller's buffer.
class Stream {
public:
    virtual ~Stream() = default;
    // Reads up to `count` bytes into `buffer`; `got` is 0 at the end.
    virtual Status read(void* buffer, size_t count, size_t& got) = 0;
    // Writes all `count` bytes; a full drive takes what fits, then DiskFull.
    // `touched`: whether the file may have changed, even when it failed.
    virtual Status write(const void* buffer, size_t count, bool& touched) = 0;
    // Moves the position (whence as for lseek); `at` the new position.
    virtual Status seek(int64_t offset, int whence, int64_t& at) = 0;
    // The position, as the host knows it.
    virtual Status position(int64_t& at) = 0;
    virtual Status truncate(int64_t size) = 0;
    virtual Status size(int64_t& out) = 0;
    // Whether the file was made by this open.
    virtual bool created() const = 0;
    // A file that was written: Windows sets its archive bit. Through the
    // open file where the volume can, else as it closes.
    virtual void markWritten() = 0;
    // Closes; with `stamp`, the file gets its time and attributes first
    // (where the volume can only set them after, right after). Never throws.
    virtual Status close(const Stamp* stamp = nullptr) = 0;
    // Closes and removes the file (a copy that failed), while the place it
    // was opened from lives. Never throws.
    virtual void discard() = 0;
    // The host descriptor, for the folder view's own use; -1 elsewhere.
    virtual int nativeHandle() const { return -1; }
};

// An entry of a folder listing.
struct Entry {
    std::string name;       // CP1252
    std::string shortName;  // 8.3
    uint32_t attributes = 0;
    uint64_t size = 0;  // 0 for a folder
    time_t modified = 0;
};

// One resolved place on a volume: a path whose folders were looked up, and
// what the volume found there. The answers about it (exists, attributes...)
// are as the resolution found them, and follow the place's own acts.
class Place {
public:
    virtual ~Place() = default;

    // The place in Windows terms: the computer whose journal its changes go
    // to, its normalised path, whether it is a drive's or a share's root.
    virtual const std::string& computer() const = 0;
    virtual const std::string& windowsPath() const = 0;
    virtual bool isRoot() const = 0;
    // A share reached over the network (not a host folder).
    virtual bool remote() const = 0;

    // What is there. `lookup`: Ok when the volume could tell whether an
    // entry is there (else why not: NoServer, Denied...).
    virtual Status lookup() const = 0;
    virtual bool exists() const = 0;
    // Why it does not exist: NotFound or PathNotFound, or the server's
    // NoServer / NoShare.
    virtual Status missing() const = 0;
    virtual bool isFolder() const = 0;
    virtual bool isFile() const = 0;  // a regular file
    // The DOS attributes of an existing entry (a root's: a folder).
    virtual uint32_t attributes() const = 0;
    virtual struct timespec modified() const = 0;
    virtual uint64_t size() const = 0;
    // False for an entry the volume never changes (bytes, attributes,
    // time): a file whose bytes another name shares.
    virtual bool mayChange() const = 0;
    // Another entry of its folder differs from it only in letter case (made
    // from outside; Windows cannot hold two such names).
    virtual bool hasNamesake() const = 0;
    // Whether `other` holds the same file (a copy onto it would empty it).
    virtual bool holdsSameFile(const Place& other) const = 0;
    // Whether `other` names this very entry, perhaps in another letter
    // case (a move to it is a rename).
    virtual bool isSameEntry(const Place& other) const = 0;

    // Acts. Each answers Ok or what went wrong; the place's answers above
    // follow what was done.
    virtual Status makeFolder() = 0;
    virtual Status removeFolder() = 0;
    virtual Status removeFile() = 0;
    // Renames to `to`; NotSameDevice when `to` lies on another volume (the
    // caller then copies, for a file).
    virtual Status renameTo(Place& to) = 0;
    virtual Status storeAttributes(uint32_t attributes) = 0;
    virtual Status setModified(const struct timespec& when) = 0;
    // Opens the file (the caller checked what Windows checks first).
    virtual std::unique_ptr<Stream> open(OpenMode mode, Status& status) = 0;

    // The entries of the folder (files and folders, less "." and ".."),
    // with their short names; `wanted(name)` says which are worth the rest
    // of their answers (attributes, size, time): the others are left out.
    virtual Status list(const std::function<bool(const std::string&)>& wanted, std::vector<Entry>& out) = 0;
    // The path of an existing entry with each name in its 8.3 form.
    virtual Status shortPath(std::string& out) = 0;
    // Where the path landed: computer, drive, normalised path, the host
    // path (or URL) that tells two places apart, whether a root.
    virtual Resolved resolved() const = 0;
};

// The attribute bits a volume stores (the others it derives).
inline constexpr uint32_t kStoredBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// The status of an errno a host or a server gave, for the errors that mean
// the same everywhere: ENOTDIR, EEXIST, ENOTEMPTY, ENOSPC, ENAMETOOLONG,
// EINVAL, EBUSY; Denied for the others. ENOENT, EIO and the errors of a
// connection are each volume's own.
Status commonStatus(int err);

}  // namespace tvm::win::volume
