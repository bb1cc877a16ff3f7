#include "platform/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/host/host_io.h"
#include "platform/session.h"
#include "platform/text.h"

namespace tvm::platform {

namespace {

namespace fs = std::filesystem;

// Whether a byte of `s` is a control character (below 32); eight bytes at
// a time, as nearly every detail holds none.
bool hasControl(std::string_view s) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, s.data() + i, 8);
        // A byte below 32 (high bit clear) borrows into its own high bit.
        if ((w - 32 * kOnes) & ~w & kHigh) return true;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) < 32) return true;
    return false;
}

// One journal line, appended to `out`: the time, the action and the detail
// in UTF-8. Control characters become blanks: a line break inside a detail
// would split the line (they are ASCII, so UTF-8 holds them as CP1252 did).
void appendLine(std::string& out, const std::string& action, const std::string& detailCp1252) {
    // The time's text is made once a second.
    thread_local std::time_t shownSecond = -1;
    thread_local char shown[32] = {};
    const std::time_t now = std::time(nullptr);
    if (now != shownSecond) {
        std::tm tm{};
        ::localtime_r(&now, &tm);
        std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S", &tm);
        shownSecond = now;
    }
    const size_t from = out.size();
    out += shown;
    out += ' ';
    out += action;
    if (!detailCp1252.empty()) {
        out += ' ';
        appendCp1252AsUtf8(out, detailCp1252);
    }
    if (hasControl(action) || hasControl(detailCp1252))
        for (size_t i = from; i < out.size(); ++i)
            if (static_cast<unsigned char>(out[i]) < 32) out[i] = ' ';
    out += '\n';
}

// Appends whole lines to a journal file. O_APPEND with a single write: lines
// of several processes never interleave. Opened beneath the world's root: a
// journal.log linked out is not written, nor one that is a hard link (its
// other name may be anywhere on the host). O_NONBLOCK: a FIFO put there is
// refused at once (no reader: ENXIO; a reader: not a regular file).
void append(const fs::path& root, const fs::path& file, const std::string& lines) {
    int err = 0;
    host::Fd fd = host::openBeneath(root, file, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY, 0644, err);
    if (!fd) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) return;
    host::writeAll(fd.get(), lines.data(), lines.size(), err);
}

// Lines waiting within a JournalBatch, one entry per journal file.
struct Waiting {
    fs::path root;
    std::string computer;
    fs::path file;  // empty: not a computer of that world, its lines are dropped
    std::string lines;
};

constexpr size_t kBatchBytes = 64 * 1024;  // written once this much waits

struct Batch {
    int depth = 0;
    std::vector<Waiting> journals;
    size_t waiting = 0;

    void write() noexcept {
        for (auto& j : journals) {
            if (j.lines.empty()) continue;
            try {
                if (!j.file.empty()) append(j.root, j.file, j.lines);
            } catch (...) {
                // a journal that cannot be written is skipped
            }
            j.lines.clear();
        }
        waiting = 0;
    }
};

thread_local Batch g_batch;

// The batch's entry for a computer of a world; the computer is looked up once.
Waiting& waitingFor(const World& world, const std::string& computer) {
    for (auto& j : g_batch.journals)
        if (j.computer == computer && (j.root.native() == world.root().native() || j.root == world.root())) return j;
    Waiting j{world.root(), computer, {}, {}};
    if (auto folder = world.existingComputerFolder(computer)) j.file = *folder / "journal.log";
    g_batch.journals.push_back(std::move(j));
    return g_batch.journals.back();
}

}  // namespace

JournalBatch::JournalBatch() { ++g_batch.depth; }

JournalBatch::~JournalBatch() {
    if (--g_batch.depth > 0) return;
    g_batch.write();
    g_batch.journals.clear();
}

void journal(const std::string& computer, const std::string& action, const std::string& detailCp1252) {
    auto s = currentSession();
    if (!s) return;
    const World& world = s->world();
    if (g_batch.depth > 0) {
        Waiting& j = waitingFor(world, computer);
        if (j.file.empty()) return;
        thread_local std::string line;
        line.clear();
        appendLine(line, action, detailCp1252);
        // What waits is written before it would outgrow the batch's buffer, so
        // the buffer is allocated once and a long installation takes no more
        // memory than a short one.
        if (g_batch.waiting + line.size() > kBatchBytes) g_batch.write();
        if (j.lines.capacity() < kBatchBytes) j.lines.reserve(kBatchBytes);
        j.lines += line;
        g_batch.waiting += line.size();
        return;
    }
    // A journal belongs to a computer of the world; never create folders for unknown names.
    if (!world.computerExists(computer)) return;
    std::string line;
    appendLine(line, action, detailCp1252);
    append(world.root(), world.journalFile(computer), line);
}

void clearJournal(const std::string& computer) {
    g_batch.write();
    auto s = currentSession();
    if (!s) return;
    if (!s->world().computerExists(computer)) return;
    std::error_code ec;
    std::filesystem::remove(s->world().journalFile(computer), ec);  // removes a link, never its target
}

std::vector<std::string> journalLines(const std::string& computer) {
    g_batch.write();
    std::vector<std::string> out;
    auto s = currentSession();
    if (!s) return out;
    std::string text;
    const World& world = s->world();
    if (!world.computerExists(computer)) return out;
    host::readWorldFile(world.root(), world.journalFile(computer), kMaxJournalBytes, "journal.log", text);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(utf8ToCp1252(line));
    }
    return out;
}

}  // namespace tvm::platform
