// The installation medium: the folder the installer was started from, which
// it never changes, and the set-up programs on it.
#pragma once

#include <string>

namespace tvm::deploy {

inline constexpr char kMsgSetupNonTrouve[] =
    "setup.exe non trouv\xE9 ! R\xE9"
    "essayez ?";

// The start folder with a backslash at its end: names on the medium follow
// it directly.
std::string MediumFolder();

enum class SetupStart {
    Started,  // Windows did not answer "file not found" (a start, or another failure)
    Retry,    // missing, and the user asked to try again
    GiveUp,   // missing, and the user answered No
};

// Starts folder + "SETUP.EXE", shown, without waiting for it. When the file
// is missing asks folder + kMsgSetupNonTrouve (error, Yes and No): the box
// begins with the program's full folder.
SetupStart LancementSetup(const std::string& folder);

}  // namespace tvm::deploy
