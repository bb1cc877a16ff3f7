// The command interpreter's half of "net view": recognising the command line
// WinExec is given, and producing the listing the stand-in program
// (tvmcommand, command/tvmcommand_main.cpp) writes.
#pragma once

#include <optional>
#include <string>

namespace tvm::platform {

// "command.com /C net view >>PATH" in any case, with or without a folder
// before command.com; PATH may be quoted. ">" replaces instead of appending.
struct NetViewCommand {
    bool append = true;
    std::string target;
};
std::optional<NetViewCommand> parseNetView(const std::string& commandLine);

// The "net view" listing of the world's network as the running computer sees
// it, in the French Windows 98 layout (CP1252, CR LF).
std::string netViewListing();

}  // namespace tvm::platform
