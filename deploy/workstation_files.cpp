/*
 * Writes the workstation configuration file and the two server markers. EcritureClavy creates the
 * file from NewClavyText when it is absent; otherwise it scans for the section, and only if that
 * is missing reopens the file and edits its end.
 */
#include "deploy/workstation_files.h"

#include "platform/files.h"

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

void EcritureClavy() {
    if (!win::FileExists(kClavyPath)) {
        win::File out(kClavyPath, win::File::Mode::Create);
        out.write(NewClavyText());
        out.close();
        return;
    }
    {
        win::File in(kClavyPath, win::File::Mode::Read);
        std::string line;
        while (in.readLine(line))
            if (line == kClavySection) return;
    }
    // Like a text file opened for appending: a Ctrl-Z in the last 128 bytes
    // ends the text, and the new lines replace it.
    win::File out(kClavyPath, win::File::Mode::ReadWrite);
    const int64_t size = out.size();
    // For 200 bytes, from is 71 and the block covers offsets 71 to 199. The search starts at index
    // 1, offset 72; byte 71 is there only to tell whether a line ends just before a Ctrl-Z at 72.
    const int64_t from = size > 129 ? size - 129 : 0;  // the last 128 bytes and the one before them
    std::string block(static_cast<size_t>(size - from), '\0');
    out.seek(from);
    block.resize(out.read(block.data(), block.size()));
    const size_t ctrlZ = block.find('\x1A', size > 128 ? 1 : 0);
    const int64_t end = ctrlZ == std::string::npos ? size : from + static_cast<int64_t>(ctrlZ);
    const char last = end > from ? block[static_cast<size_t>(end - from - 1)] : '\n';
    const bool endsWithLineEnd = end == 0 || last == '\n' || last == '\r';
    out.seek(end);
    // Cuts off the Ctrl-Z and whatever followed it: "[A]", CR, LF, Ctrl-Z is cut to 5 bytes.
    out.truncate();
    out.write(std::string(endsWithLineEnd ? "" : "\r\n") + kClavySection + "\r\n" + kClavyFolder + "\r\n");
    out.close();
}

void EcritureMarqueurs() {
    win::File(kCloseServerDat, win::File::Mode::Create).close();
    win::File(kCloseServerAsk, win::File::Mode::Create).close();
}

}  // namespace tvm::deploy
