#include "network/text_lines.h"

#include <algorithm>
#include <cstdint>

namespace tvm::network {

namespace {
constexpr size_t kChunk = 64 * 1024;
constexpr char kCtrlZ = 26;
}  // namespace

TextLines::TextLines(const std::string& path) : file_(path, win::File::Mode::Read) {
    // One byte beyond the size: the end shows in the same read. A file that
    // grows meanwhile is still read whole, a piece at a time.
    const int64_t size = file_.size();
    capacity_ = size < 0 || static_cast<uint64_t>(size) >= kChunk ? kChunk : static_cast<size_t>(size) + 1;
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
}

bool TextLines::fill() {
    if (pos_ < size_) return true;
    if (ended_) return false;
    size_ = file_.read(buffer_.get(), capacity_);
    pos_ = 0;
    if (size_ == 0) ended_ = true;
    return !ended_;
}

bool TextLines::next(std::string& line) {
    line.clear();
    bool started = false;
    while (fill()) {
        const char* begin = buffer_.get() + pos_;
        const char* end = buffer_.get() + size_;
        const char* stop = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n' || c == kCtrlZ; });
        const size_t room = kMaxLineBytes - line.size();
        line.append(begin, std::min(static_cast<size_t>(stop - begin), room));
        started = started || stop != begin;
        pos_ = static_cast<size_t>(stop - buffer_.get());
        if (stop == end) continue;
        const char c = *stop;
        if (c == kCtrlZ) {
            // Nothing after Ctrl-Z is text.
            ended_ = true;
            size_ = 0;
            pos_ = 0;
            return started;
        }
        ++pos_;
        if (c == '\r' && fill() && buffer_[pos_] == '\n') ++pos_;
        return true;
    }
    return started;
}

}  // namespace tvm::network
