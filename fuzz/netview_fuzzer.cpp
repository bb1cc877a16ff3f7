// Feeds arbitrary bytes, as the file each reads, to the readers of the
// computer lists: readFirstLine and isNetViewError (the probe of a "net
// view" listing), readNetViewList, mergeEnumeratedList and readStoredList.
// The file is c:\liste.dat of a scratch world made once per process.
//
// Besides not crashing, each reader must keep its word: the lines are those
// of the text (CR LF, LF or CR ends a line, Ctrl-Z ends the text), the
// listing gives netViewComputer of each line that holds "\\", the merge adds
// no empty name and no name already listed in any letter case, no list ever
// goes beyond kMaxComputers, and a chosen server is one of the names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/scratch_world.h"
#include "network/computer_list.h"
#include "network/list_files.h"
#include "network/net_view.h"
#include "platform/text.h"

namespace {

using tvm::network::ComputerSelection;
using tvm::network::kMaxComputers;

tvm::fuzz::ScratchWorld& scratch() {
    static tvm::fuzz::ScratchWorld s("tvmfuzz-netview");
    return s;
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "list readers: %s\n", what);
    std::abort();
}

// The lines of `text` as platform/text_lines.h describes them, worked out on the bytes
// in memory. Inputs stay far below the line cap.
std::vector<std::string> linesOf(const std::string& bytes) {
    const std::string text = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end;
        if (at < text.size()) at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    }
    return lines;
}

void checkShape(const ComputerSelection& lists) {
    if (lists.names.size() > kMaxComputers) finding("more names than a list holds");
    if (lists.ticked.size() != lists.names.size()) finding("names and ticks out of step");
    if (lists.server < -1 || lists.server >= static_cast<int>(lists.names.size())) finding("server out of the list");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const tvm::fuzz::ScratchWorld& s = scratch();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    s.putOnDriveC("liste.dat", bytes.data(), bytes.size());
    const std::vector<std::string> lines = linesOf(bytes);

    // The probe's view: the first line, and whether it reports an error.
    const std::optional<std::string> first = tvm::network::readFirstLine(tvm::network::kListeDat);
    if (!first || *first != (lines.empty() ? std::string() : lines[0])) finding("first line differs");
    const std::string upper = tvm::upperAscii(*first);
    const bool error = upper.find("ERREUR") != std::string::npos || upper.find("ERROR") != std::string::npos;
    if (tvm::network::isNetViewError(*first) != error) finding("error line judged wrongly");

    // The listing: one computer per line holding "\\", in order, up to the cap.
    ComputerSelection lists;
    tvm::network::readNetViewList(tvm::network::kListeDat, lists);
    checkShape(lists);
    std::vector<std::string> expected;
    for (const std::string& l : lines) {
        const auto name = tvm::network::netViewComputer(l);
        if (l.find("\\\\") == std::string::npos) {
            if (name) finding("a computer from a line without \\\\");
            continue;
        }
        if (!name) finding("no computer from a line with \\\\");
        if (name->find(' ') != std::string::npos) finding("a blank in a computer name");
        if (expected.size() < kMaxComputers) expected.push_back(*name);
    }
    if (lists.names != expected) finding("listing differs from its lines");

    // The merge after it: nothing empty, nothing already there in any case.
    const size_t before = lists.names.size();
    tvm::network::mergeEnumeratedList(tvm::network::kListeDat, lists);
    checkShape(lists);
    for (size_t i = before; i < lists.names.size(); ++i) {
        if (lists.names[i].empty()) finding("an empty name merged");
        for (size_t j = 0; j < i; ++j)
            if (tvm::equalsNoCase(lists.names[i], lists.names[j])) finding("a name merged twice");
    }

    // The stored list: only its own shape can be checked without redoing it.
    ComputerSelection stored;
    tvm::network::readStoredList(tvm::network::kListeDat, stored);
    checkShape(stored);

    s.dropJournal();
    return 0;
}
