/*
 * Reads a file piece by piece and hands out its lines without their ends. next() scans the buffer
 * for CR, LF or Ctrl-Z and calls fill() whenever the buffer is used up, so a line may span several
 * pieces.
 */
#include "platform/text_lines.h"

#include <algorithm>
#include <cstdint>

namespace tvm::win {

TextLines::TextLines(const std::string& path) : file_(path, File::Mode::Read) {}

bool TextLines::fill() {
    if (pos_ < size_) return true;
    if (ended_) return false;
    // A read fills the buffer unless the file ends first; once it has ended,
    // a file that grows afterwards is not read on.
    if (fileEnded_) {
        ended_ = true;
        size_ = 0;
        pos_ = 0;
        return false;
    }
    // The larger buffer is allocated once, and just for a file that filled the first piece.
    if (!pieces_ && size_ == kFirstPieceBytes) {
        pieces_ = std::make_unique_for_overwrite<char[]>(kPieceBytes);
        buffer_ = pieces_.get();
        capacity_ = kPieceBytes;
    }
    size_ = file_.read(buffer_, capacity_);
    pos_ = 0;
    fileEnded_ = size_ < capacity_;
    if (size_ == 0) ended_ = true;
    return !ended_;
}

bool TextLines::next(std::string& line) {
    line.clear();
    bool started = false;
    while (fill()) {
        const char* begin = buffer_ + pos_;
        const char* end = buffer_ + size_;
        const char* stop = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n' || c == kCtrlZ; });
        // Text beyond kMaxLineBytes is dropped, but the line is still read to its end.
        const size_t room = kMaxLineBytes - line.size();
        line.append(begin, std::min(static_cast<size_t>(stop - begin), room));
        started = started || stop != begin;
        pos_ = static_cast<size_t>(stop - buffer_);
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
        // fill() fetches the next piece when CR was the last byte, so a CR LF pair split between
        // pieces still ends one line.
        if (c == '\r' && fill() && buffer_[pos_] == '\n') ++pos_;
        return true;
    }
    return started;
}

}  // namespace tvm::win
