// Every change the platform makes to a world is appended to the journal of the
// computer it touched (WORLD/computers/<NAME>/journal.log, UTF-8, one line per
// change: "YYYY-MM-DD HH:MM:SS ACTION detail"), so a user can see what an
// installation did and tests can check it.
//
// A line is written after its change is made: the journal never names a
// change that did not happen, but a process killed between a change and its
// line leaves that last change without a line (within a JournalBatch, the
// changes since the batch last wrote).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tvm::platform {

// journalLines() refuses a journal larger than this (WorldError).
inline constexpr size_t kMaxJournalBytes = size_t{256} << 20;

// Actions: WRITE, CREATE, DELETE, MKDIR, RMDIR, COPY, MOVE, ATTRIB, TIME,
// REGSET, REGDEL, REGKEY, EXEC, OPEN, LOGOFF.

// Does nothing without a session or for a computer the world does not hold;
// a journal that cannot be written is skipped (it never fails an operation).
void journal(const std::string& computer, const std::string& action, const std::string& detailCp1252);

// While one lives (on this thread), journal lines wait in memory and are
// appended in large single writes: when many are waiting, when the outermost
// batch ends (normally or by an exception), and before a journal is read or
// emptied. Lines keep their order and their time (that of the change). A
// process killed within a batch leaves the changes made since its last write
// without their lines; nothing else changes. Batches nest.
class JournalBatch {
public:
    JournalBatch();
    ~JournalBatch();
    JournalBatch(const JournalBatch&) = delete;
    JournalBatch& operator=(const JournalBatch&) = delete;
};

// Empties the journal of a computer of the session's world: a world that was
// just made starts with no history, whatever its making wrote.
void clearJournal(const std::string& computer);

// The journal lines of a computer of the session's world (tests, tools), whole
// ("YYYY-MM-DD HH:MM:SS ACTION detail") and converted back to CP1252.
std::vector<std::string> journalLines(const std::string& computer);

}  // namespace tvm::platform
