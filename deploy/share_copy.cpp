/*
 * Copies one file to the same local place on each of a list of computers. CopyNetStd turns the
 * destination into a share path for each computer and hands it to CopyFileBlocks, whose outcome
 * steers the retries: only Failed brings another attempt. The checks for a destination that is the
 * source itself run before either file is opened.
 */
#include "deploy/share_copy.h"

#include <algorithm>
#include <exception>

#include "network/computer_list.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tvm::deploy {

namespace {

// The folder of a path: without its last element and the backslash before it.
std::string folderOf(const std::string& path) {
    const size_t sep = path.find_last_of('\\');
    return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// Two names of one file (a share of this computer under another spelling):
// opening the destination for writing would empty the source.
bool landOnTheSameFile(const std::string& a, const std::string& b) {
    // When either path does not resolve, the two count as different files and the copy is tried.
    const auto ra = win::ResolvePath(a);
    const auto rb = win::ResolvePath(b);
    return ra && rb && ra->host == rb->host;
}

}  // namespace

std::string ConversionChemin(const std::string& path) {
    const size_t colon = path.find(':');
    if (colon == std::string::npos) return path;
    std::string rest = path.substr(colon + 1);
    // "C:\" leaves a rest of one backslash, which is dropped here, so the result is "\C" and not
    // "\C\".
    if (!rest.empty() && rest.back() == '\\') rest.pop_back();
    return "\\" + path.substr(0, colon) + rest;
}

CopyOutcome CopyFileBlocks(const std::string& source, const std::string& destination, const std::string& thisComputer) {
    if (!win::FileExists(source)) return CopyOutcome::Failed;
    if (equalsNoCase(source, destination)) return CopyOutcome::SameFile;
    if (equalsNoCase("\\\\" + thisComputer + ConversionChemin(source), destination)) return CopyOutcome::SameFile;
    if (landOnTheSameFile(source, destination)) return CopyOutcome::SameFile;
    try {
        // The source is opened first: if that fails, the destination has not yet been created or
        // emptied.
        win::File in(source, win::File::Mode::Read);
        win::File out(destination, win::File::Mode::Create);
        char buffer[kCopyBlockSize];
        for (;;) {
            const size_t got = in.read(buffer, sizeof buffer);
            if (got == 0) break;
            out.write(buffer, got);  // a short write throws: the disk is full
        }
    } catch (const std::exception&) {
        return CopyOutcome::Failed;
    }
    return CopyOutcome::Copied;
}

bool FileCopyStd(const std::string& source, const std::string& destination, const std::string& thisComputer) {
    return CopyFileBlocks(source, destination, thisComputer) == CopyOutcome::Copied;
}

void CopyNetStd(const std::vector<std::string>& computers, const std::string& source, const std::string& destination,
                const std::string& thisComputer) {
    const size_t count = std::min(computers.size(), network::kMaxComputers);
    for (size_t i = 0; i < count; ++i) {
        for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
            const std::string target = "\\\\" + computers[i] + ConversionChemin(destination);
            // The match is on exact bytes and case, so "Menu Démarrer" alone does not count. The
            // folder is looked for again on each attempt, so one that could not be made the first
            // time gets another chance.
            if (target.find("D\xE9marrage") != std::string::npos) {
                const std::string folder = folderOf(target);
                if (!win::DirectoryExists(folder)) win::ForceDirectories(folder);
            }
            if (CopyFileBlocks(source, target, thisComputer) != CopyOutcome::Failed) break;
        }
    }
}

}  // namespace tvm::deploy
