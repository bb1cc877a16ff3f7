// Reaching the other computers through the shares of their drives: drive X
// of computer PC is "\\PC\X", so the local path X:\rest is \\PC\X\rest there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tvm::deploy {

// Copies go through a buffer of this size, one per copy.
inline constexpr size_t kCopyBlockSize = 2048;
// Attempts CopyNetStd makes for each computer.
inline constexpr int kCopyAttempts = 5;

// The share-relative form of a local path: "C:\Tavelmo\bin\" -> "\C\Tavelmo\bin",
// "c:\clavy.sys" -> "\c\clavy.sys", "C:" -> "\C"; a path without ":" unchanged.
std::string ConversionChemin(const std::string& path);

enum class CopyOutcome {
    Copied,
    SameFile,  // refused: the destination is the source itself
    Failed,    // source missing, or an error while opening, reading or writing
};

// One file copied block by block. Refused when the destination is the source
// itself: the same path, the source reached through this computer's own share
// ("\\" + thisComputer + its share-relative form), or any other path that
// lands on the very same file. Attributes and dates are not carried over; a
// partly written destination stays; a write that stores fewer bytes than it
// was given (a full disk) fails the copy.
CopyOutcome CopyFileBlocks(const std::string& source, const std::string& destination, const std::string& thisComputer);

// True when the file was copied; a refusal and a failure both give false.
bool FileCopyStd(const std::string& source, const std::string& destination, const std::string& thisComputer);

// Copies `source` to every computer of `computers` (ticked or not, at most
// 255), at the place `destination` names there. Each computer gets up to five
// attempts; a destination that is the source itself counts as served. A
// computer that fails its fifth attempt is passed over and the next one is
// served. A target under a "Démarrage" folder gets that folder made first.
void CopyNetStd(const std::vector<std::string>& computers, const std::string& source, const std::string& destination,
                const std::string& thisComputer);

}  // namespace tvm::deploy
