#include "deploy/workstation_files.h"

#include <string_view>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text_lines.h"

namespace tvm::deploy {

std::string NewClavyText() {
    // No short name gives an empty string, so the sixth line is still written, as a bare CR LF.
    const auto shortForm = win::GetShortPathName(kClavyFolder);
    std::string text;
    for (const std::string& line : {std::string(kClavySection), std::string(kClavyFolder), std::string(),
                                    std::string("[PARTAGE]"), std::string(kClavyFolder), shortForm.value_or("")})
        text += line + "\r\n";
    return text;
}

namespace {

// Whether a line of the file is exactly the section header. Every byte of
// the file is read, a Ctrl-Z as any other (the file is the installed
// suite's, not a text that ends there) but one that ends the file, which
// ends its last line. Lines of any length are read in pieces; only whether
// the line so far is the start of the header is kept.
bool hasSectionLine(win::File& in) {
    const std::string_view header = kClavySection;
    char buffer[16 * 1024];
    size_t matched = 0;          // bytes of the line so far, all matching the header
    bool candidate = true;       // the line so far is the start of the header
    bool afterCr = false;        // the previous byte was a CR (a LF after it ends nothing)
    bool lastIsCtrlZ = false;    // the last byte read was a Ctrl-Z
    bool headerBeforeZ = false;  // the line was the header before that Ctrl-Z
    for (;;) {
        const size_t n = in.read(buffer, sizeof buffer);
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            lastIsCtrlZ = c == win::kCtrlZ;
            if (lastIsCtrlZ) headerBeforeZ = candidate && matched == header.size();
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c == '\r' || c == '\n') {
                if (candidate && matched == header.size()) return true;
                matched = 0;
                candidate = true;
                continue;
            }
            candidate = candidate && matched < header.size() && header[matched] == c;
            ++matched;
        }
    }
    return (candidate && matched == header.size()) || (lastIsCtrlZ && headerBeforeZ);
}

}  // namespace

void EcritureClavy() {
    if (!win::FileExists(kClavyPath)) {
        win::File out(kClavyPath, win::File::Mode::Create);
        out.write(NewClavyText());
        out.close();
        return;
    }
    {
        win::File in(kClavyPath, win::File::Mode::Read);
        if (hasSectionLine(in)) return;
    }
    // The file stays byte for byte and the section goes at its end; only a
    // Ctrl-Z that ends the file, the end mark of an old text file, is
    // written over.
    win::File out(kClavyPath, win::File::Mode::ReadWrite);
    const int64_t size = out.size();
    char tail[2] = {'\n', '\n'};  // the last two bytes; a line end before the file
    const int64_t from = size >= 2 ? size - 2 : 0;
    out.seek(from);
    const size_t got = out.read(tail + (2 - (size - from)), static_cast<size_t>(size - from));
    if (got != static_cast<size_t>(size - from)) throw InOutError(win::ERROR_READ_FAULT);
    int64_t end = size;
    char last = tail[1];
    if (size > 0 && last == win::kCtrlZ) {
        --end;
        last = tail[0];
    }
    const bool endsWithLineEnd = last == '\n' || last == '\r';
    out.seek(end);
    out.write(std::string(endsWithLineEnd ? "" : "\r\n") + kClavySection + "\r\n" + kClavyFolder + "\r\n");
    out.close();
}

void EcritureMarqueurs() {
    win::File(kCloseServerDat, win::File::Mode::Create).close();
    win::File(kCloseServerAsk, win::File::Mode::Create).close();
}

}  // namespace tvm::deploy
