// File: a byte or text file with a position, in the manner of Pascal files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/volume/folder/drive_capacity.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/volume/folder/folder_view.h"
#include "platform/journal.h"
#include "platform/volume/smb/smb_client.h"
#include "platform/text_lines.h"

namespace tvm::win {

using namespace detail;

namespace {
constexpr size_t kReadAhead = 4096;

[[noreturn]] void ioFail(uint32_t code) { throw InOutError(code); }

// A file on an SMB share: the calls that stand for read and lseek.
ssize_t smbRead(SmbFile& f, void* buffer, size_t count) {
    uint32_t error = 0;
    const ssize_t n = f.read(buffer, count, error);
    if (n < 0) ioFail(error);
    return n;
}

int64_t smbSeek(SmbFile& f, int64_t offset, int whence) {
    uint32_t error = 0;
    const int64_t at = f.seek(offset, whence, error);
    if (at < 0) ioFail(error);
    return at;
}
}  // namespace

File::File(const std::string& path, Mode mode) {
    if (onSmbShare(path)) {
        smb_ = smb::openFile(path, mode);
        path_ = smb_->windowsPath();
        computer_ = smb_->computer();
        created_ = smb_->created();
        append_ = mode == Mode::Append || mode == Mode::CreateOrAppend;
        written_ = mode == Mode::Create;
        return;
    }
    auto t = resolveTarget(path);
    if (!t) ioFail(GetLastError());
    open(*t, mode);
}

void File::open(detail::Target& target, Mode mode) {
    const Target* t = &target;
    const bool writes = mode != Mode::Read;
    const bool creates = mode == Mode::Create || mode == Mode::CreateOrAppend;
    if (t->r.isRoot || (t->exists && S_ISDIR(t->st.st_mode))) ioFail(ERROR_ACCESS_DENIED);
    if (!t->exists && !creates) ioFail(notFoundCode(*t));
    if (writes && t->exists && (attributesOf(t->r.host, t->st) & FILE_ATTRIBUTE_READONLY)) ioFail(ERROR_ACCESS_DENIED);
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (mode) {
        case Mode::Read: flags |= O_RDONLY; break;
        case Mode::ReadWrite: flags |= O_RDWR; break;
        case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case Mode::Append: flags |= O_WRONLY | O_APPEND; break;
        case Mode::CreateOrAppend: flags |= O_WRONLY | O_APPEND | O_CREAT; break;
    }
    // Through the folder holding it, beneath the world's root; O_NONBLOCK so
    // that a FIFO put there from outside is refused below instead of holding
    // the program. A file written is truncated only once it is known not to
    // be a hard link (whose bytes are another file's, perhaps outside).
    int err = 0;
    platform::host::Fd fd = openTarget(*t, (flags & ~O_TRUNC) | O_NONBLOCK, 0666, err);
    if (!fd) ioFail(err == ENOENT && creates ? ERROR_PATH_NOT_FOUND : errnoCode(err, t->r.host));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) ioFail(ERROR_ACCESS_DENIED);
    if (writes && isHardLinked(st)) ioFail(ERROR_ACCESS_DENIED);
    if ((flags & O_TRUNC) && st.st_size > 0) {
        noteResizing(fd.get(), 0);
        if (::ftruncate(fd.get(), 0) != 0) ioFail(ERROR_WRITE_FAULT);
        if (::fstat(fd.get(), &st) != 0) ioFail(ERROR_ACCESS_DENIED);
    }
    fd_ = fd.release();
    path_ = t->r.windowsPath;
    host_ = t->r.host.string();
    computer_ = t->r.computer;
    created_ = !t->exists;
    append_ = mode == Mode::Append || mode == Mode::CreateOrAppend;
    written_ = mode == Mode::Create;  // truncating is a change already
    std::string record;
    if (created_) markCreated(t->r.host, t->dir ? t->dir->get() : -1, fd_, false, &st, &record);
    archived_ = created_;
    // What the layer now knows of the path.
    target.exists = true;
    target.st = st;
    if (created_) target.dirChecked = false;  // the folder changed since
    target.dosRecord = std::move(record);
}

File::File() = default;

File::~File() { close(); }

File::File(File&& o) noexcept { *this = std::move(o); }

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        smb_ = std::move(o.smb_);
        path_ = std::move(o.path_);
        host_ = std::move(o.host_);
        computer_ = std::move(o.computer_);
        written_ = o.written_;
        created_ = o.created_;
        append_ = o.append_;
        pending_ = std::move(o.pending_);
        pendingPos_ = o.pendingPos_;
        textEnded_ = o.textEnded_;
        archived_ = o.archived_;
        o.fd_ = -1;
        o.written_ = false;
        o.pending_.clear();
        o.pendingPos_ = 0;
    }
    return *this;
}

bool File::isOpen() const { return fd_ >= 0 || smb_; }

void File::requireOpen() const {
    if (fd_ < 0 && !smb_) ioFail(ERROR_INVALID_HANDLE);
}

bool File::fill() {
    if (pendingSize() > 0) return true;
    pending_.clear();
    pendingPos_ = 0;
    char buf[kReadAhead];
    for (;;) {
        const ssize_t n = smb_ ? smbRead(*smb_, buf, sizeof buf) : ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ioFail(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
        pending_.assign(buf, static_cast<size_t>(n));
        return n > 0;
    }
}

// Puts the host position back where the reader is.
void File::dropPending() {
    if (pendingSize() > 0 && !append_ && smb_) smbSeek(*smb_, -static_cast<int64_t>(pendingSize()), SEEK_CUR);
    if (pendingSize() > 0 && !append_ && !smb_) ::lseek(fd_, -static_cast<off_t>(pendingSize()), SEEK_CUR);
    pending_.clear();
    pendingPos_ = 0;
}

size_t File::read(void* buffer, size_t count) {
    requireOpen();
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    if (pendingSize() > 0) {
        done = std::min(count, pendingSize());
        std::memcpy(out, pending_.data() + pendingPos_, done);
        pendingPos_ += done;
    }
    while (done < count) {
        const ssize_t n = smb_ ? smbRead(*smb_, out + done, count - done) : ::read(fd_, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ioFail(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
        if (n == 0) break;
        done += static_cast<size_t>(n);
        // A regular file (all a local File opens) gives less than asked only
        // at its end: asking again would only hear so.
        if (!smb_ && done < count) break;
    }
    return done;
}

void File::write(const void* buffer, size_t count) {
    requireOpen();
    dropPending();
    const auto* in = static_cast<const char*>(buffer);
    if (smb_) {
        uint32_t error = 0;
        if (append_) smbSeek(*smb_, 0, SEEK_END);
        if (count > 0) written_ = true;
        if (!smb_->write(in, count, error)) ioFail(error);
        return;
    }
    // A full simulated drive takes what fits, then fails like a full disk.
    const size_t room = roomOnDrive(fd_, count);
    const bool full = room < count;
    count = room;
    int err = 0;
    if (count > 0) written_ = true;
    if (!platform::host::writeAll(fd_, in, count, err))
        ioFail(err == EBADF                       ? ERROR_ACCESS_DENIED
               : (err == ENOSPC || err == EDQUOT) ? ERROR_DISK_FULL
                                                  : ERROR_WRITE_FAULT);
    if (full) ioFail(ERROR_DISK_FULL);
}

void File::seek(int64_t offset) {
    requireOpen();
    if (offset < 0) ioFail(ERROR_INVALID_PARAMETER);
    pending_.clear();
    pendingPos_ = 0;
    textEnded_ = false;
    if (smb_) {
        smbSeek(*smb_, offset, SEEK_SET);
        return;
    }
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) ioFail(ERROR_INVALID_PARAMETER);
}

void File::truncate() {
    requireOpen();
    const int64_t at = position();
    const bool readAhead = pendingSize() > 0;  // the host's position is then past `at`
    dropPending();
    if (smb_) {
        uint32_t error = 0;
        smbSeek(*smb_, at, SEEK_SET);
        if (!smb_->truncate(at, error)) ioFail(error);
        written_ = true;
        return;
    }
    if (readAhead && ::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0) ioFail(ERROR_INVALID_PARAMETER);
    noteResizing(fd_, static_cast<uint64_t>(at));
    int rc;
    do {
        rc = ::ftruncate(fd_, static_cast<off_t>(at));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) ioFail(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
    written_ = true;
}

int64_t File::position() const {
    requireOpen();
    const int64_t p = smb_ ? smbSeek(*smb_, 0, SEEK_CUR) : ::lseek(fd_, 0, SEEK_CUR);
    if (p < 0) ioFail(ERROR_INVALID_HANDLE);
    return p - static_cast<int64_t>(pendingSize());
}

int64_t File::size() const {
    requireOpen();
    if (smb_) {
        uint32_t error = 0;
        const auto n = smb_->size(error);
        if (!n) ioFail(error);
        return *n;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) ioFail(ERROR_INVALID_HANDLE);
    return static_cast<int64_t>(st.st_size);
}

void File::close() {
    if (fd_ < 0 && !smb_) return;
    pending_.clear();
    pendingPos_ = 0;
    textEnded_ = false;
    if (smb_) {
        smb_->close();
        smb_.reset();
        journalChanges();
    } else {
        journalChanges();  // marks the file through its descriptor
        ::close(fd_);
    }
    fd_ = -1;
    archived_ = false;
}

void File::recordWritten() {
    requireOpen();
    written_ = true;
    journalChanges();
}

void File::journalChanges() noexcept {
    if (written_ || created_) {
        try {
            if (!created_ && fd_ >= 0 && !archived_) markWritten(fd_);
            archived_ = !host_.empty();
            platform::journal(computer_, created_ ? "CREATE" : "WRITE", path_);
        } catch (...) {
            // closing never throws; a journal that cannot be written is not the file's fault
        }
    }
    written_ = created_ = false;
}

bool File::eof() {
    requireOpen();
    if (textEnded_) return true;
    if (!fill()) return true;
    if (pending_[pendingPos_] == kCtrlZ) {
        textEnded_ = true;
        return true;
    }
    return false;
}

bool File::readLine(std::string& line) {
    line.clear();
    if (eof()) return false;
    for (;;) {
        if (!fill()) return true;
        const char c = pending_[pendingPos_];
        if (c == kCtrlZ) {
            textEnded_ = true;
            return true;
        }
        ++pendingPos_;
        if (c == '\n') return true;
        if (c == '\r') {
            if (fill() && pending_[pendingPos_] == '\n') ++pendingPos_;
            return true;
        }
        line += c;
    }
}

}  // namespace tvm::win
