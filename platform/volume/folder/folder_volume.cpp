// The folder view as a volume (folder_volume.h).
#include "platform/volume/folder/folder_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include "platform/host/host_io.h"
#include "platform/text.h"
#include "platform/volume/folder/drive_capacity.h"

namespace tvm::win::detail {

using volume::Status;

namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the folder above a host path is there.
Status missingAt(const fs::path& host) {
    struct stat st {};
    if (::stat(host.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Status::NotFound;
    return Status::PathNotFound;
}

// An open file of the folder view: its host descriptor. A file not opened
// for appending keeps its position itself and reads and writes at it
// (pread, pwrite): a seek and the position cost the host nothing, and the
// descriptor's own position is never used.
class FolderStream final : public volume::Stream {
public:
    FolderStream(platform::host::Fd fd, const Target& t, bool created, bool append,
                 std::weak_ptr<platform::host::Fd> keep)
        : fd_(std::move(fd)), target_(&t), created_(created), at_(append ? -1 : 0), keep_(std::move(keep)) {}

    Status read(void* buffer, size_t count, size_t& got) override {
        got = 0;
        for (;;) {
            const ssize_t n = at_ >= 0 ? ::pread(fd_.get(), buffer, count, static_cast<off_t>(at_))
                                       : ::read(fd_.get(), buffer, count);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno == EBADF ? Status::Denied : Status::IoError;
            // A regular file (all the folder view opens) gives less than
            // asked only at its end.
            got = static_cast<size_t>(n);
            if (at_ >= 0) at_ += n;
            return Status::Ok;
        }
    }
    Status write(const void* buffer, size_t count, bool& touched) override {
        // A full simulated drive takes what fits, then fails like a full disk.
        const size_t room = roomOnDrive(fd_.get(), count, at_);
        touched = room > 0;
        int err = 0;
        bool ok;
        if (at_ >= 0) {
            size_t done = 0;
            ok = platform::host::writeAllAt(fd_.get(), buffer, room, at_, err, done);
            at_ += static_cast<int64_t>(done);
        } else {
            ok = platform::host::writeAll(fd_.get(), static_cast<const char*>(buffer), room, err);
        }
        if (!ok)
            return err == EBADF                       ? Status::Denied
                   : (err == ENOSPC || err == EDQUOT) ? Status::DiskFull
                                                      : Status::IoError;
        return room < count ? Status::DiskFull : Status::Ok;
    }
    Status seek(int64_t offset, int whence, int64_t& at) override {
        if (at_ >= 0 && (whence == SEEK_SET || whence == SEEK_CUR)) {
            const int64_t to = whence == SEEK_SET ? offset : at_ + offset;
            if (to < 0) return Status::InvalidParameter;
            at = at_ = to;
            return Status::Ok;
        }
        const off_t r = ::lseek(fd_.get(), static_cast<off_t>(offset), whence);
        if (r < 0) return Status::InvalidParameter;
        at = r;
        if (at_ >= 0) at_ = r;
        return Status::Ok;
    }
    Status position(int64_t& at) override {
        if (at_ >= 0) {
            at = at_;
            return Status::Ok;
        }
        const off_t r = ::lseek(fd_.get(), 0, SEEK_CUR);
        if (r < 0) return Status::BadHandle;
        at = r;
        return Status::Ok;
    }
    Status truncate(int64_t size) override {
        noteResizing(fd_.get(), static_cast<uint64_t>(size));
        int rc;
        do {
            rc = ::ftruncate(fd_.get(), static_cast<off_t>(size));
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) return errno == EBADF || errno == EINVAL ? Status::Denied : Status::IoError;
        return Status::Ok;
    }
    Status size(int64_t& out) override {
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) return Status::BadHandle;
        out = static_cast<int64_t>(st.st_size);
        return Status::Ok;
    }
    bool created() const override { return created_; }
    void markWritten() override { detail::markWritten(fd_.get()); }
    Status close(const volume::Stamp* stamp) override {
        if (!fd_) return Status::BadHandle;
        if (stamp) {
            // Time and attributes through the file still open.
            const struct timespec times[2] = {{0, UTIME_OMIT}, stamp->modified};
            ::futimens(fd_.get(), times);
            storeFdAttributes(fd_.get(), stamp->attributes);
        } else if (const auto keep = keep_.lock()) {
            // The place it was opened from lives: it keeps the descriptor,
            // so that the time and attributes it is given next go through
            // the file itself (see FolderPlace::kept_). Closed with it.
            *keep = std::move(fd_);
            return Status::Ok;
        }
        if (::close(fd_.release()) == 0) return Status::Ok;
        return errno == ENOSPC || errno == EDQUOT ? Status::DiskFull : Status::IoError;
    }
    void discard() override {
        if (fd_) {
            noteResizing(fd_.get(), 0);  // removed below
            ::close(fd_.release());
        }
        unlinkTarget(*target_, 0);
        indexRemoveAt(target_->host);
    }
    int nativeHandle() const override { return fd_.get(); }

private:
    platform::host::Fd fd_;
    // Where it was opened: what discard removes (the place outlives a
    // stream it discards).
    const Target* target_;
    bool created_ = false;
    int64_t at_;                              // the position; -1: the descriptor's (a file appended to)
    std::weak_ptr<platform::host::Fd> keep_;  // where the place keeps the file closed (see close)
};

// The mode a new file gets in a folder (what the umask and the folder's
// default ACL, if any, make of 0666), learned from the first file made there
// within a FolderIndexScope; by the folder's device and inode.
struct NewFileModes {
    uint64_t scope = 0;
    std::map<std::pair<dev_t, ino_t>, mode_t> byFolder;
};
thread_local NewFileModes t_newModes;

std::map<std::pair<dev_t, ino_t>, mode_t>* newFileModes() {
    const uint64_t scope = indexScopeId();
    if (scope == 0) return nullptr;
    if (t_newModes.scope != scope) {
        t_newModes.byFolder.clear();
        t_newModes.scope = scope;
    }
    return &t_newModes.byFolder;
}

}  // namespace

Status hostStatus(int err, const fs::path& host) {
    if (err == ENOENT) return missingAt(host);
    if (err == EIO) return Status::IoError;
    return volume::commonStatus(err);
}

Status FolderPlace::missing() const { return t_.folderFound ? Status::NotFound : missingAt(t_.host); }

uint32_t FolderPlace::attributes() const {
    if (t_.r.isRoot) return FILE_ATTRIBUTE_DIRECTORY;
    return targetAttributes(t_);
}

bool FolderPlace::hasNamesake() const {
    return detail::hasNamesake(t_.host, t_.dirChecked ? &t_.dirStat : nullptr, t_.dir ? t_.dir->get() : -1);
}

bool FolderPlace::holdsSameFile(const volume::Place& other) const {
    const auto* o = dynamic_cast<const FolderPlace*>(&other);
    // A file this place made may be known without its inode number (see open).
    return o && t_.exists && o->t_.exists && t_.st.st_ino != 0 && sameFile(t_.st, o->t_.st);
}

bool FolderPlace::isSameEntry(const volume::Place& other) const {
    const auto* o = dynamic_cast<const FolderPlace*>(&other);
    if (!o || !holdsSameFile(other)) return false;
    const fs::path mine(t_.host), theirs(o->t_.host);
    return mine.parent_path() == theirs.parent_path() &&
           equalsNoCase(mine.filename().string(), theirs.filename().string());
}

Status FolderPlace::makeFolder() {
    const HeldDir dir = t_.leafLink ? nullptr : holdingDir(t_);
    const platform::host::KernelPath name(t_.r.isRoot ? std::string() : t_.leaf());
    if (t_.leafLink) errno = EEXIST;  // a link that leads nowhere
    if (!dir || ::mkdirat(dir->get(), name.get(), 0777) != 0) {
        const int err = errno;
        return err == ENOENT ? Status::PathNotFound : hostStatus(err, t_.host);
    }
    platform::host::Fd fd(::openat(dir->get(), name.get(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) markCreated(t_.host, dir->get(), fd.get(), true);
    made_ = fd ? std::make_shared<platform::host::Fd>(std::move(fd)) : nullptr;
    return Status::Ok;
}

Status FolderPlace::removeFolder() {
    if (t_.leafLink) return Status::NotAFolder;  // a link is not the folder
    if (!unlinkTarget(t_, AT_REMOVEDIR)) {
        const int err = errno;
        return err == EEXIST ? Status::NotEmpty : hostStatus(err, t_.host);
    }
    indexRemoveAt(t_.host);
    forgetKnownFolders();
    t_newModes.byFolder.clear();  // its inode may come again, for another folder
    return Status::Ok;
}

Status FolderPlace::removeFile() {
    kept_.reset();
    if (!unlinkTarget(t_, 0)) return hostStatus(errno, t_.host);
    noteBytesFreed(t_.host, static_cast<uint64_t>(t_.st.st_size));
    indexRemoveAt(t_.host);
    t_.exists = false;
    t_.st = {};
    t_.dosRecord.clear();
    t_.dirChecked = false;  // the folder changed since
    t_.folderFound = true;
    // The name is free now: a file made through this target takes the name
    // as given, as it would through the path resolved again (not the case
    // or long name of the entry just deleted).
    const std::string given = cp1252ToUtf8(t_.givenName);
    if (!t_.hostNames.empty() && t_.hostNames.back() != given) {
        std::string host = t_.host;
        host.resize(host.size() - t_.hostNames.back().size());
        t_.host = host + given;
        t_.hostNames.back() = given;
    }
    t_.leafLink = false;
    return Status::Ok;
}

Status FolderPlace::renameTo(volume::Place& toPlace) {
    auto* to = dynamic_cast<FolderPlace*>(&toPlace);
    if (!to) return Status::NotSameDevice;
    Target& src = t_;
    Target& dst = to->t_;
    kept_.reset();
    to->kept_.reset();
    struct stat lst {};
    const HeldDir srcDir = holdingDir(src);
    if (!srcDir ||
        ::fstatat(srcDir->get(), platform::host::KernelPath(src.leaf()).get(), &lst, AT_SYMLINK_NOFOLLOW) != 0)
        return missingAt(src.host);
    const HeldDir dstDir = holdingDir(dst);
    if (!dstDir) return Status::PathNotFound;
    const bool sameEntry = dst.exists && isSameEntry(*to);
    if (sameEntry) {
        dst.host = (fs::path(dst.host).parent_path() / cp1252ToUtf8(dst.givenName)).native();
        dst.hostNames.back() = cp1252ToUtf8(dst.givenName);
    }
    if (S_ISDIR(src.st.st_mode)) {
        // A folder cannot move into itself.
        const std::string s = src.host + "/";
        if (dst.host.rfind(s, 0) == 0) return Status::Denied;
    }
    // Both folders are read again afterwards, and a moved folder's own.
    indexForget(src.host);
    indexForget(fs::path(src.host).parent_path());
    indexForget(fs::path(dst.host).parent_path());
    forgetKnownFolders();
    t_newModes.byFolder.clear();
    if (::renameat(srcDir->get(), platform::host::KernelPath(src.leaf()).get(), dstDir->get(),
                   platform::host::KernelPath(dst.leaf()).get()) != 0) {
        const int err = errno;
        if (err == EXDEV) return Status::NotSameDevice;
        return err == ENOENT ? Status::PathNotFound : hostStatus(err, dst.host);
    }
    if (!sameEntry || fs::path(src.host).parent_path() != fs::path(dst.host).parent_path()) {
        const platform::host::Fd moved(openForXattr(dstDir->get(), dst.leaf()));
        if (moved) {
            forgetShortName(moved.get());
            const HostSplit at = splitHost(dst.host);
            assignShortName(at.folder, at.name, moved.get(), dstDir->get());
        }
    }
    noteMoved(src.host, dst.host);
    return Status::Ok;
}

Status FolderPlace::storeAttributes(uint32_t attributes) {
    const bool isDirectory = S_ISDIR(t_.st.st_mode);
    std::string stored;
    if (!storeTargetAttributes(t_, isDirectory, attributes, &stored, keptFile())) return hostStatus(errno, t_.host);
    // What the layer now knows of the file: the record, and the write bit
    // that mirrors read-only.
    t_.dosRecord = std::move(stored);
    if (!isDirectory) {
        if (attributes & FILE_ATTRIBUTE_READONLY)
            t_.st.st_mode &= ~mode_t(0222);
        else
            t_.st.st_mode |= S_IWUSR;
    }
    return Status::Ok;
}

Status FolderPlace::setModified(const struct timespec& when) {
    if (const int fd = keptFile(); fd >= 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, when};
        if (::futimens(fd, times) != 0) return hostStatus(errno, t_.host);
        return Status::Ok;
    }
    if (!setTargetTime(t_, when)) return hostStatus(errno, t_.host);
    return Status::Ok;
}

Status FolderPlace::lookAgain() {
    struct stat lst {};
    if (!t_.dir ||
        ::fstatat(t_.dir->get(), platform::host::KernelPath(t_.leaf()).get(), &lst, AT_SYMLINK_NOFOLLOW) != 0)
        return Status::Denied;  // gone again: nothing is made on a name in such flux
    t_.dosRecord.clear();
    t_.folderFound = true;
    if (S_ISLNK(lst.st_mode)) {
        // As the walk takes a link: followed only while it leads somewhere
        // inside the world.
        t_.leafLink = true;
        if (!isInsideWorld(t_.host) || ::stat(platform::host::KernelPath(t_.host).get(), &t_.st) != 0)
            return Status::Denied;
    } else {
        t_.st = lst;
    }
    t_.exists = true;
    return Status::Exists;
}

std::unique_ptr<volume::Stream> FolderPlace::open(volume::OpenMode mode, Status& status) {
    using volume::OpenMode;
    const bool writes = mode != OpenMode::Read;
    const bool creates = mode == OpenMode::Create || mode == OpenMode::CreateOrAppend;
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (mode) {
        case OpenMode::Read: flags |= O_RDONLY; break;
        case OpenMode::ReadWrite: flags |= O_RDWR; break;
        case OpenMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case OpenMode::Append: flags |= O_WRONLY | O_APPEND; break;
        case OpenMode::CreateOrAppend: flags |= O_WRONLY | O_APPEND | O_CREAT; break;
    }
    // Through the folder holding it, beneath the world's root; O_NONBLOCK so
    // that a FIFO put there from outside is refused below instead of holding
    // the program. A file written is truncated only once it is known not to
    // be a hard link (whose bytes are another file's, perhaps outside).
    // A file to make where the name was found free is made with O_EXCL: a
    // name taken since (from outside) is then not opened unlooked at, and a
    // file the open made is a new regular file of one link.
    kept_.reset();
    const bool making = creates && !t_.exists && !t_.leafLink && !t_.r.isRoot && t_.dir;
    int err = 0;
    platform::host::Fd fd = openTarget(t_, (flags & ~O_TRUNC) | O_NONBLOCK | (making ? O_EXCL : 0), 0666, err);
    if (!fd) {
        if (making && err == EEXIST) {
            status = lookAgain();
            return nullptr;
        }
        status = err == ENOENT && creates ? Status::PathNotFound : hostStatus(err, t_.host);
        return nullptr;
    }
    // Within a FolderIndexScope, the mode a new file gets in its folder is
    // learned from the first one made there (the folder known by its device
    // and inode, as the walk checked it): the later ones need no fstat.
    auto* modes = making && t_.dirStat.st_ino != 0 ? newFileModes() : nullptr;
    const std::pair<dev_t, ino_t> folderId{t_.dirStat.st_dev, t_.dirStat.st_ino};
    const auto learned = modes ? modes->find(folderId) : decltype(modes->end()){};
    struct stat st {};
    if (modes && learned != modes->end()) {
        st.st_mode = S_IFREG | learned->second;
        st.st_nlink = 1;
        st.st_dev = folderId.first;  // st_ino stays 0: not known
        ::clock_gettime(CLOCK_REALTIME, &st.st_mtim);
        st.st_atim = st.st_ctim = st.st_mtim;
    } else {
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (writes && isHardLinked(st))) {
            status = Status::Denied;
            return nullptr;
        }
        if (modes && st.st_nlink == 1 && st.st_size == 0) modes->emplace(folderId, st.st_mode & 07777);
    }
    if ((flags & O_TRUNC) && st.st_size > 0) {
        noteResizing(fd.get(), 0);
        if (::ftruncate(fd.get(), 0) != 0) {
            status = Status::IoError;
            return nullptr;
        }
        if (::fstat(fd.get(), &st) != 0) {
            status = Status::Denied;
            return nullptr;
        }
    }
    const bool created = creates && !t_.exists;
    std::string record;
    if (created) markCreated(t_.host, t_.dir ? t_.dir->get() : -1, fd.get(), false, &st, &record);
    std::weak_ptr<platform::host::Fd> keep;
    if (writes && keepClosed_) keep = kept_ = std::make_shared<platform::host::Fd>();
    const bool append = mode == OpenMode::Append || mode == OpenMode::CreateOrAppend;
    auto stream = std::make_unique<FolderStream>(std::move(fd), t_, created, append, std::move(keep));
    // What the layer now knows of the path.
    t_.exists = true;
    t_.st = st;
    if (created) t_.dirChecked = false;  // the folder changed since
    t_.dosRecord = std::move(record);
    status = Status::Ok;
    return stream;
}

Status FolderPlace::list(const std::function<bool(const std::string&)>& wanted, std::vector<volume::Entry>& out) {
    // The entries of the folder opened beneath the world's root, not of
    // whatever its path names by the time each is looked at.
    int err = 0;
    const platform::host::Fd dir = openTarget(t_, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0, err);
    if (!dir) return err == EXDEV ? Status::Denied : Status::PathNotFound;
    std::vector<std::string> names;
    platform::host::forEachEntry(dir.get(), [&](const char* name, unsigned char) {
        names.emplace_back(name);
        return true;
    });
    ShortNameSet taken;
    const auto shorts = shortNamesOf(t_.host, names, nullptr, taken, nullptr);
    for (const auto& [host, shortName] : shorts) {
        const std::filesystem::path full = fs::path(t_.host) / host;
        struct stat st {};
        if (::fstatat(dir.get(), host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // Links are shown only when they lead somewhere inside the world.
            if (!isInsideWorld(full) || ::stat(full.c_str(), &st) != 0) continue;
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        volume::Entry e;
        e.name = utf8ToCp1252(host);
        if (!wanted(e.name)) continue;
        e.shortName = shortName;
        e.attributes = attributesOf(full.native(), st);
        e.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        e.modified = st.st_mtime;
        out.push_back(std::move(e));
    }
    return Status::Ok;
}

Status FolderPlace::shortPath(std::string& out) {
    uint32_t error = 0;
    auto p = parsePath(t_.r.windowsPath, true, error);
    if (p && p->unc) {
        out = "\\\\" + p->server + "\\" + p->share;
    } else {
        out = std::string(1, t_.r.drive) + ":";
    }
    fs::path folder = t_.root;
    for (const auto& name : t_.hostNames) {
        out += "\\" + shortNameOf(folder, name);
        folder /= name;
    }
    if (t_.hostNames.empty()) out += "\\";
    return Status::Ok;
}

}  // namespace tvm::win::detail
