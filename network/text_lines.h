// Lines of the list files, which other programs and people write: any line
// end (CR LF, LF or CR), Ctrl-Z ending the text as it does for Windows text
// files, any byte inside a line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/files.h"

namespace tvm::network {

// A line longer than this keeps its first kMaxLineBytes bytes; the rest of
// it is skipped, so a file without line ends cannot take all the memory.
inline constexpr size_t kMaxLineBytes = size_t{4} << 20;

class TextLines {
public:
    explicit TextLines(const std::string& path);  // throws InOutError
    // The next line without its line end; false at the end of the text.
    // Throws InOutError when reading fails.
    bool next(std::string& line);

private:
    bool fill();

    win::File file_;
    // Read in pieces of at most kChunk bytes, no larger than the file (list
    // files are small), and never cleared beforehand.
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool ended_ = false;
};

}  // namespace tvm::network
