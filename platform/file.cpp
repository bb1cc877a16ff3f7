// File: a byte or text file with a position, in the manner of Pascal files.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/files_edge.h"
#include "platform/journal.h"
#include "platform/text_lines.h"
#include "platform/volume/folder/drive_capacity.h"
#include "platform/volume/volume.h"

namespace tvm::win {

using namespace detail;
using volume::Status;

namespace {
constexpr size_t kReadAhead = 4096;

[[noreturn]] void ioFail(uint32_t code) { throw InOutError(code); }

// Throws the Windows code of a volume's answer other than Ok.
void check(Status s, uint32_t ioFault) {
    if (s != Status::Ok) ioFail(windowsCode(s, ioFault));
}
}  // namespace

File::File(const std::string& path, Mode mode) {
    auto p = placeOf(path);
    if (!p) ioFail(GetLastError());
    open(*p, mode);
}

void File::open(volume::Place& p, Mode mode) {
    const bool writes = mode != Mode::Read;
    const bool creates = mode == Mode::Create || mode == Mode::CreateOrAppend;
    // A refusal leaves its code as the last error too, on every volume.
    auto refuse = [](uint32_t code) {
        SetLastError(code);
        ioFail(code);
    };
    if (const Status s = p.lookup(); s != Status::Ok) refuse(windowsCode(s));
    if (p.isRoot() || p.isFolder()) refuse(ERROR_ACCESS_DENIED);
    if (!p.exists() && !creates) refuse(windowsCode(p.missing()));
    if (writes && p.exists() && (p.attributes() & FILE_ATTRIBUTE_READONLY)) refuse(ERROR_ACCESS_DENIED);
    Status s = Status::Ok;
    auto stream = p.open(static_cast<volume::OpenMode>(mode), s);
    if (!stream && s == Status::Exists && p.exists()) {
        // To be made, and made meanwhile from outside: opened as one found.
        if (p.isFolder() || (writes && (p.attributes() & FILE_ATTRIBUTE_READONLY))) refuse(ERROR_ACCESS_DENIED);
        stream = p.open(static_cast<volume::OpenMode>(mode), s);
    }
    if (!stream) refuse(windowsCode(s));
    stream_ = std::move(stream);
    fd_ = stream_->nativeHandle();
    path_ = p.windowsPath();
    computer_ = p.computer();
    created_ = stream_->created();
    append_ = mode == Mode::Append || mode == Mode::CreateOrAppend;
    written_ = mode == Mode::Create;  // truncating is a change already
    // A file the folder view made holds its record already.
    archived_ = created_ && fd_ >= 0;
}

File::File() = default;

File::~File() { close(); }

File::File(File&& o) noexcept { *this = std::move(o); }

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        close();
        stream_ = std::move(o.stream_);
        fd_ = o.fd_;
        path_ = std::move(o.path_);
        computer_ = std::move(o.computer_);
        written_ = o.written_;
        created_ = o.created_;
        append_ = o.append_;
        pending_ = std::move(o.pending_);
        pendingPos_ = o.pendingPos_;
        textEnded_ = o.textEnded_;
        archived_ = o.archived_;
        identified_ = o.identified_;
        device_ = o.device_;
        inode_ = o.inode_;
        o.fd_ = -1;
        o.identified_ = false;
        o.written_ = false;
        o.pending_.clear();
        o.pendingPos_ = 0;
    }
    return *this;
}

bool File::isOpen() const { return stream_ != nullptr; }

void File::requireOpen() const {
    if (!stream_) ioFail(ERROR_INVALID_HANDLE);
}

bool File::fill() {
    if (pendingSize() > 0) return true;
    pending_.clear();
    pendingPos_ = 0;
    char buf[kReadAhead];
    size_t n = 0;
    check(stream_->read(buf, sizeof buf, n), ERROR_READ_FAULT);
    pending_.assign(buf, n);
    return n > 0;
}

// Puts the host position back where the reader is.
void File::dropPending() {
    if (pendingSize() > 0 && !append_) {
        int64_t at = 0;
        const Status s = stream_->seek(-static_cast<int64_t>(pendingSize()), SEEK_CUR, at);
        if (fd_ < 0) check(s, ERROR_INVALID_PARAMETER);  // a host file's position cannot fail to move back
    }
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
    if (done < count) {
        // A volume gives less than asked only at the end of the file.
        size_t n = 0;
        check(stream_->read(out + done, count - done, n), ERROR_READ_FAULT);
        done += n;
    }
    return done;
}

void File::write(const void* buffer, size_t count) {
    requireOpen();
    dropPending();
    bool touched = false;
    const Status s = stream_->write(buffer, count, touched);
    // A write refused (the file is open for reading) changed nothing: the
    // file is neither journalled nor marked for it.
    if (touched && s != Status::Denied) written_ = true;
    check(s, ERROR_WRITE_FAULT);
}

void File::seek(int64_t offset) {
    requireOpen();
    if (offset < 0) ioFail(ERROR_INVALID_PARAMETER);
    pending_.clear();
    pendingPos_ = 0;
    textEnded_ = false;
    int64_t at = 0;
    check(stream_->seek(offset, SEEK_SET, at), ERROR_INVALID_PARAMETER);
}

void File::truncate() {
    requireOpen();
    const int64_t at = position();
    const bool readAhead = pendingSize() > 0;  // the host's position is then past `at`
    dropPending();
    if (readAhead) {
        int64_t moved = 0;
        check(stream_->seek(at, SEEK_SET, moved), ERROR_INVALID_PARAMETER);
    }
    check(stream_->truncate(at), ERROR_WRITE_FAULT);
    written_ = true;
}

int64_t File::position() const {
    requireOpen();
    int64_t p = 0;
    check(stream_->position(p), ERROR_INVALID_HANDLE);
    return p - static_cast<int64_t>(pendingSize());
}

int64_t File::size() const {
    requireOpen();
    int64_t n = 0;
    check(stream_->size(n), ERROR_INVALID_HANDLE);
    return n;
}

void File::close() {
    if (!stream_) return;
    pending_.clear();
    pendingPos_ = 0;
    textEnded_ = false;
    journalChanges();  // marks the file through its descriptor
    stream_->close();
    stream_.reset();
    fd_ = -1;
    archived_ = false;
    identified_ = false;
}

void File::truncateRecorded() {
    const bool written = written_;
    truncate();
    written_ = written;
}

bool File::lengthCounts() const { return fd_ < 0 || anyDriveCapacity(); }

void File::recordWritten() {
    requireOpen();
    written_ = true;
    journalChanges();
}

void File::journalChanges() noexcept {
    if (written_ || created_) {
        try {
            if (!created_ && !archived_) stream_->markWritten();
            archived_ = fd_ >= 0;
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
