#include "platform/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/host_io.h"
#include "platform/session.h"
#include "platform/text.h"

namespace tvm::platform {

namespace {

// One line per change: a line break inside a detail would split it.
std::string oneLine(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return out;
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace

void journal(const std::string& computer, const std::string& action, const std::string& detailCp1252) {
    auto s = currentSession();
    if (!s) return;
    const World& world = s->world();
    // A journal belongs to a computer of the world; never create folders for unknown names.
    if (!world.computerExists(computer)) return;
    std::string line = timestamp() + " " + oneLine(action);
    if (!detailCp1252.empty()) line += " " + cp1252ToUtf8(oneLine(detailCp1252));
    line += "\n";
    // O_APPEND with a single write: lines of several processes never interleave.
    // Opened beneath the world's root: a journal.log linked out is not written.
    int err = 0;
    host::Fd fd =
        host::openBeneath(world.root(), world.journalFile(computer), O_WRONLY | O_CREAT | O_APPEND, 0644, err);
    if (!fd) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    host::writeAll(fd.get(), line.data(), line.size(), err);
}

void clearJournal(const std::string& computer) {
    auto s = currentSession();
    if (!s) return;
    if (!s->world().computerExists(computer)) return;
    std::error_code ec;
    std::filesystem::remove(s->world().journalFile(computer), ec);  // removes a link, never its target
}

std::vector<std::string> journalLines(const std::string& computer) {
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
