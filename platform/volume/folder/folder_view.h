// Pieces shared by the files layer's sources (paths, attributes, short
// names). Not for use above the platform.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "platform/host/host_io.h"
#include "platform/volume/volume.h"

namespace tvm::win::detail {

namespace fs = std::filesystem;

// A Windows path taken apart and normalised ("." and ".." folded, ".." held
// at the root, trailing dots and blanks of names dropped).
struct ParsedPath {
    bool unc = false;
    char drive = 'C';    // as given (drive paths)
    std::string server;  // UNC
    std::string share;   // UNC; empty for "\\SERVER" alone
    std::vector<std::string> components;

    std::string rootText() const;  // "C:\" or "\\SERVER\share\"
    std::string text() const;      // full normalised path
    size_t textSize() const;       // text().size(), without making it
};

// Parses path against the session's current folder. With validate, refuses
// names Windows refuses (ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE).
std::optional<ParsedPath> parsePath(const std::string& path, bool validate, uint32_t& error);

// A folder held open (O_PATH | O_DIRECTORY), opened beneath the world's
// root: the layer acts on the names in it with the *at calls, so a folder
// renamed or swapped for a link meanwhile cannot redirect a call.
using HeldDir = std::shared_ptr<const platform::host::Fd>;

// A resolved path together with what the layer needs to act on it.
struct Target {
    Resolved r;  // its host left empty: the host path is `host` (see FolderPlace::resolved)
    // The host path, as text: an fs::path splits itself into its names
    // when made, for every file resolved.
    std::string host;
    std::string root;                    // host folder of the drive or share root
    std::vector<std::string> hostNames;  // host name of each component
    std::string givenName;               // last component as given (CP1252)
    struct stat st {};
    bool exists = false;       // stat() succeeded
    bool folderFound = false;  // when it does not exist: the folder that would hold it does
    // When it does not exist: how many of its leading names lead to the
    // folder the walk found holding none of the next name (so every folder
    // on the way down to it is there); npos when the walk did not see that.
    size_t foldersThere = std::string::npos;
    // The user.DOSATTRIB record the layer itself last stored through this
    // target (empty: not known, read it from the file).
    std::string dosRecord;
    // The folder that holds the last name (null for a root, or when that
    // folder is not there), and whether the last name is a link (which is
    // then followed beneath the world's root, not through `dir`).
    HeldDir dir;
    bool leafLink = false;
    // The holding folder's stat, taken by its path as `dir` was checked to be
    // still what that path names (see KnownFolder); valid when `dirChecked`.
    struct stat dirStat {};
    bool dirChecked = false;
    const std::string& leaf() const { return hostNames.back(); }
};
// The target a path names, with the last error set when it resolves to
// none (files.cpp: the path's own faults are Windows' to name).
std::optional<Target> resolveTarget(const std::string& path);
// The same for a parsed path: nullopt with `why` (NoServer: no network, no
// such computer or one switched off; NoShare; PathNotFound: no such drive;
// Denied: a link out of the world; NameTooLong).
std::optional<Target> resolveTarget(ParsedPath parsed, volume::Status& why);

// The folder holding the target's last name: the one it holds, else opened
// beneath the world's root now. Null with errno set when it is not there.
HeldDir holdingDir(const Target& t);
// The acts on a resolved target, through the folder it holds (see HeldDir).
// Opens the entry; open(2) flags. An invalid Fd with `err` set on failure
// (ENOENT when the holding folder is not there).
platform::host::Fd openTarget(const Target& t, int flags, mode_t mode, int& err);
// unlinkat(2) of the entry (AT_REMOVEDIR for a folder); false with errno.
bool unlinkTarget(const Target& t, int flags);
// Sets the entry's last write time; false with errno.
bool setTargetTime(const Target& t, const struct timespec& mtime);
// A regular file with another name elsewhere (perhaps outside the world):
// the layer never changes its bytes, attributes or times.
using platform::host::isHardLinked;

// DOS attributes of an existing host entry.
uint32_t attributesOf(const std::string& host, const struct stat& st);
// The same from its user.DOSATTRIB record, already decoded.
uint32_t attributesFromRecord(uint32_t recorded, const struct stat& st);
// Stores the attributes of an existing target (its `st` is its stat); the
// record it knew (`dosRecord`) saves reading one. `stored`, when given: the
// record the entry holds afterwards. False with errno.
// `open`: the entry itself open, when the caller holds it (-1: opened here).
bool storeTargetAttributes(const Target& t, bool isDirectory, uint32_t attributes, std::string* stored = nullptr,
                           int open = -1);
// The attributes of an existing target: from the record the layer stored
// through it when it knows it, else as attributesOf reads them.
uint32_t targetAttributes(const Target& t);
// Stores the attributes of the file open as `fd` (a copy's, as it closes).
void storeFdAttributes(int fd, uint32_t attributes);
// After a new file or folder was made: archive bit (files) and short name.
// `fd`: the new entry open (not O_PATH). `dir`: the folder holding it.
// `known`: the entry's stat. `record`, when given: set to the
// user.DOSATTRIB record stored (left empty when none could be).
void markCreated(const std::string& host, int dir, int fd, bool isDirectory, const struct stat* known = nullptr,
                 std::string* record = nullptr);
// After an existing file, open as `fd`, was written: Windows sets its
// archive bit. A file holding no record yet gets one (it counts as archived).
void markWritten(int fd);

// A host path cut before its last name: the folder's host path and the
// name, as fs::path's parent_path() and filename() cut it, without building
// the paths (the layer's host paths are "/.../folder/name").
struct HostSplit {
    std::string folder;
    std::string name;
};
HostSplit splitHost(const std::string& host);
inline HostSplit splitHost(const fs::path& host) { return splitHost(host.native()); }
// `folder` / `name` in host text, as fs::path's operator/= joins a relative
// name: one separator between them.
std::string& appendName(std::string& folder, std::string_view name);

// Short names.
std::optional<std::string> own83Name(const std::string& cp1252Name);
std::map<std::string, std::string> shortNames(const fs::path& folder);  // host name -> 8.3 name
std::string shortNameOf(const fs::path& folder, const std::string& hostName);
// `fd`: the new entry open, when the caller holds it (its name is then
// stored through it). `folder`: the folder's host path; `dir`: the folder
// held open, through which the other entries' names are stored (-1: by path).
void assignShortName(const std::string& folder, const std::string& hostName, int fd = -1, int dir = -1);
// The entry `name` of the held folder `dir`, open for its extended
// attributes (not following a link); -1 when it cannot be.
int openForXattr(int dir, const std::string& name);
// Removes the short name stored on the open entry `fd`.
void forgetShortName(int fd);
// The short names a folder's entries hold.
using ShortNameSet = std::unordered_set<std::string>;
// The pieces of the rule, for the folder index: the entries of a folder
// (less "." and ".."), their short names, the first free numbered name (with
// `hints`, the lowest number worth trying for each basis, kept up to date).
std::vector<std::string> listNames(const fs::path& folder);
std::map<std::string, std::string> shortNamesOf(const fs::path& folder, const std::vector<std::string>& names,
                                                const std::string* skip, ShortNameSet& taken,
                                                std::vector<std::string>* unfixed);
// `isTaken(s)`: whether an entry of the folder holds the short name s.
std::string nextFreeShortName(const std::string& cpName, const std::function<bool(const std::string&)>& isTaken,
                              std::map<std::string, unsigned>* hints);
inline std::string nextFreeShortName(const std::string& cpName, const ShortNameSet& taken,
                                     std::map<std::string, unsigned>* hints) {
    return nextFreeShortName(
        cpName, [&taken](const std::string& s) { return taken.count(s) != 0; }, hints);
}
// Names with no short name of their own nor stored: each given the first
// free number of its basis, in the order of the names upper-cased (`key`,
// what the caller knows a name by, orders those that differ in case only).
// Returns (key, short name) in that order; `taken` gains each.
struct UnnumberedName {
    std::string cp;  // the name in CP1252
    std::string key;
};
std::vector<std::pair<std::string, std::string>> numberInNameOrder(std::vector<UnnumberedName> names,
                                                                   ShortNameSet& taken);
// `shortName` came free: the hints of the bases that may number a name so
// are brought down to its number.
void releaseShortName(const std::string& shortName, std::map<std::string, unsigned>& hints);
void storeShortName(const fs::path& host, const std::string& shortName, int fd = -1, int dir = -1);

// The folder index (folder_index.cpp), alive within a FolderIndexScope.
// Outside one, each function answers "not indexed" and the callers read the
// folder itself. Within one, a folder is read once; the layer reports its
// own changes, and a folder whose modification time moved otherwise (a
// change from outside) is read again.
// The host names of `folder` equal to cpName without ASCII case, first in
// byte order; nullopt when not indexed (or not a folder), "" when none.
// `folder`: the folder's host path.
// `now`, when given: the folder's stat just taken by the caller (the index
// then takes none of its own to see whether the folder changed); `dir`: the
// folder held open, whose entries are read when they must be (-1: by path).
std::optional<std::string> indexedMatch(const std::string& folder, const std::string& cpName,
                                        const struct stat* now = nullptr, int dir = -1);
// Whether the index knows, without reading the folder, that it holds no
// entry named cpName without case (nor so by short name): the folder is
// indexed and `now`, its stat just taken, shows no change but the layer's
// own since. False when it cannot tell.
bool indexedNone(const std::string& folder, const std::string& cpName, const struct stat& now);
std::optional<std::string> indexedShortName(const fs::path& folder, const std::string& hostName);
// The entry whose short name is cpName ("" when none).
std::optional<std::string> indexedShortMatch(const std::string& folder, const std::string& cpName,
                                             const struct stat* now = nullptr, int dir = -1);
// Whether another entry of the folder differs from hostName only in case.
std::optional<bool> indexedNamesake(const std::string& folder, const std::string& hostName,
                                    const struct stat* now = nullptr, int dir = -1);
// A new entry `hostName` was made in `folder`: gives it its short name as
// assignShortName does. False when not indexed (nothing done).
bool indexAdd(const std::string& folder, const std::string& hostName, int fd = -1, int dir = -1);
// The entry was removed (unlink, rmdir); a removed folder's own index goes.
void indexRemove(const std::string& folder, const std::string& hostName);
// The same for the entry at the host path `host`.
void indexRemoveAt(const std::string& host);
// Forgets `path` and every folder beneath it (a rename).
void indexForget(const std::string& path);

// Folders resolved within a FolderIndexScope (folder_index.cpp): what a
// Windows folder path led to, so that the names above it are not looked up
// again for every file in it. The key names the world, the computer and the
// path as given; an entry is kept only for a folder found inside the world.
// The layer forgets them all when it removes or renames a folder; outside
// one, nothing is kept.
struct KnownFolder {
    std::string host;                    // host path
    std::vector<std::string> hostNames;  // host name of each component
    bool inside = false;                 // a drive's folder found beneath the world's root
    // The folder held open, and what it was when opened: the folder is used
    // only while `host` still names it (one stat tells), else it is resolved
    // afresh. Null until first used.
    HeldDir fd;
    dev_t dev = 0;
    ino_t ino = 0;
};
KnownFolder* knownFolder(const std::string& key);
void rememberFolder(const std::string& key, KnownFolder folder);
void forgetKnownFolders();
// A number for the outermost FolderIndexScope alive on this thread (0
// outside one): what is cached for the length of a scope is tagged with it.
uint64_t indexScopeId();

// The walls (host_io.h): whether a host path lies beneath the world's root,
// and the one way the layer opens a host path.
const fs::path& worldRoot();
bool isInsideWorld(const fs::path& host);
platform::host::Fd openInWorld(const fs::path& host, int flags, mode_t mode, int& err);
// Another entry of the same folder differs from this one only in case.
// `folderNow`, `dir`: as for indexedMatch.
bool hasNamesake(const std::string& host, const struct stat* folderNow = nullptr, int dir = -1);

// For tests: called after each act the layer journals itself (DELETE,
// ATTRIB, TIME, MKDIR...), with its action and detail, before the layer goes
// on; so a test can change the host between two acts of one run. Null
// (the default) calls nothing.
using ActHook = void (*)(void* context, const char* action, const std::string& detail);
void setActHook(ActHook hook, void* context);

}  // namespace tvm::win::detail
