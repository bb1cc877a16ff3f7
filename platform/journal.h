// Every change the platform makes to a world is appended to the journal of the
// computer it touched (WORLD/computers/<NAME>/journal.log, UTF-8, one line per
// change: "YYYY-MM-DD HH:MM:SS ACTION detail"), so a user can see what an
// installation did and tests can check it.
#pragma once

#include <string>
#include <vector>

namespace tvm::platform {

// Actions: WRITE, CREATE, DELETE, MKDIR, RMDIR, COPY, MOVE, ATTRIB, TIME,
// REGSET, REGDEL, REGKEY, EXEC, OPEN, LOGOFF.
void journal(const std::string& computer, const std::string& action, const std::string& detailCp1252);

// The journal lines of a computer of the session's world (tests, tools).
std::vector<std::string> journalLines(const std::string& computer);

}  // namespace tvm::platform
