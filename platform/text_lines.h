// Windows text lines: a line ends at CR LF, LF or CR, and a Ctrl-Z ends the
// text, as it does for every text file of Windows; any byte may stand
// inside a line. Read from files that other programs and people write.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/files.h"

namespace tvm::win {

// The end-of-text mark of a text file.
inline constexpr char kCtrlZ = 26;

// A line longer than this keeps its first kMaxLineBytes bytes; the rest of
// it is skipped, so a file without line ends cannot take all the memory.
inline constexpr size_t kMaxLineBytes = size_t{4} << 20;

// The file is read in pieces: the first of kFirstPieceBytes, which holds a
// usual list file whole, then pieces of kPieceBytes.
inline constexpr size_t kFirstPieceBytes = 1024;
inline constexpr size_t kPieceBytes = 64 * 1024;

class TextLines {
public:
    explicit TextLines(const std::string& path);  // throws InOutError
    TextLines(const TextLines&) = delete;
    TextLines& operator=(const TextLines&) = delete;
    // The next line without its line end; false at the end of the text.
    // Throws InOutError when reading fails.
    bool next(std::string& line);

private:
    bool fill();

    File file_;
    // The first piece is read into first_, within the reader: a list file
    // that fits costs no allocation and no look at its size. A file that
    // fills it goes on into a buffer of kPieceBytes. Neither is cleared
    // beforehand.
    char first_[kFirstPieceBytes];
    std::unique_ptr<char[]> pieces_;
    char* buffer_ = first_;
    size_t capacity_ = kFirstPieceBytes;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool fileEnded_ = false;  // a read came back short: the file has no more
    bool ended_ = false;      // no more text
};

}  // namespace tvm::win
