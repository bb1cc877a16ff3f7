// Starting programs and documents, and ending the Windows session.
#pragma once

#include <cstdint>
#include <string>

namespace tvm::win {

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;
inline constexpr unsigned EWX_LOGOFF = 0;

// WinExec: 2 when the program file does not exist on the simulated drive,
// 33 when it was started. "command.com /C net view >>PATH" runs the "net
// view" stand-in as a separate process (tvmcommand) that appends the listing
// of the world's network to PATH; the program does not wait for it. Other
// programs are recorded as started in the journal.
unsigned WinExec(const std::string& commandLine, int showCommand);

// ShellExecute(owner, "open", target, nil, nil, SW_SHOW): recorded in the
// journal. Returns a value above 32 on success.
unsigned ShellExecuteOpen(const std::string& target);

// ExitWindowsEx(EWX_LOGOFF, 0): asks the program's windows through the
// session's log-off query (their close queries); when they agree, records the
// log-off and calls the session's log-off completion. Returns true when the
// log-off went through.
bool ExitWindowsEx(unsigned flags, uint32_t reserved);

}  // namespace tvm::win
