#include "network/text_lines.h"

#include <algorithm>

namespace tvm::network {

namespace {
constexpr size_t kChunk = 64 * 1024;
constexpr char kCtrlZ = 26;
}  // namespace

TextLines::TextLines(const std::string& path) : file_(path, win::File::Mode::Read) {}

bool TextLines::fill() {
    if (pos_ < buffer_.size()) return true;
    if (ended_) return false;
    buffer_.resize(kChunk);
    buffer_.resize(file_.read(buffer_.data(), kChunk));
    pos_ = 0;
    if (buffer_.empty()) ended_ = true;
    return !ended_;
}

bool TextLines::next(std::string& line) {
    line.clear();
    bool started = false;
    while (fill()) {
        const char* begin = buffer_.data() + pos_;
        const char* end = buffer_.data() + buffer_.size();
        const char* stop = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n' || c == kCtrlZ; });
        const size_t room = kMaxLineBytes - line.size();
        line.append(begin, std::min(static_cast<size_t>(stop - begin), room));
        started = started || stop != begin;
        pos_ = static_cast<size_t>(stop - buffer_.data());
        if (stop == end) continue;
        const char c = *stop;
        if (c == kCtrlZ) {
            // Nothing after Ctrl-Z is text.
            ended_ = true;
            buffer_.clear();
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
