// Folder listing (FindFirst/FindNext).
#include <algorithm>
#include <chrono>

#include "platform/files.h"
#include "platform/files_edge.h"
#include "platform/text.h"

namespace tvm::win {

using namespace detail;
using volume::Status;

namespace {

// '*' any run, '?' one character (callers fold the case). Backtracks only
// to the last star, so it stays linear in practice.
bool wildMatch(const std::string& mask, const std::string& name) {
    size_t m = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && mask[m] == name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            star = m++;
            mark = n;
        } else if (star != std::string::npos) {
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

uint32_t dosTimeOf(time_t t) {
    return FileTimeToDosDateTime(std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
}

bool matches(const std::string& mask, const std::string& name) {
    const std::string m = upperAscii(mask), n = upperAscii(name);
    if (wildMatch(m, n)) return true;
    // "*.*" and "x.*" also take names without an extension, as on Windows.
    return n.find('.') == std::string::npos && wildMatch(m, n + ".");
}

}  // namespace

std::vector<FindEntry> FindFiles(const std::string& pattern, bool includeHiddenAndSystem) {
    std::vector<FindEntry> out;
    std::string p = pattern;
    std::replace(p.begin(), p.end(), '/', '\\');
    const size_t cut = p.rfind('\\');
    std::string folder, mask;
    if (cut != std::string::npos) {
        folder = p.substr(0, cut + 1);
        mask = p.substr(cut + 1);
    } else if (p.size() >= 2 && p[1] == ':') {
        folder = p.substr(0, 2);
        mask = p.substr(2);
    } else {
        folder = ".";
        mask = p;
    }
    if (mask.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return out;
    }
    auto place = placeOf(folder);
    if (!place) return out;
    if (!place->isFolder()) {
        const Status s = place->exists() ? Status::Ok : place->lookup();
        SetLastError(s == Status::Ok ? ERROR_PATH_NOT_FOUND : windowsCode(s));
        return out;
    }
    // "." and ".." (when the mask takes them) come first in a folder that is
    // not a root, with the folder's own date.
    if (!place->isRoot()) {
        const uint32_t dosTime = dosTimeOf(place->modified().tv_sec);
        for (const char* dot : {".", ".."}) {
            if (!matches(mask, dot)) continue;
            FindEntry e;
            e.name = e.shortName = dot;
            e.attributes = FILE_ATTRIBUTE_DIRECTORY;
            e.dosDateTime = dosTime;
            out.push_back(e);
        }
    }
    std::vector<volume::Entry> entries;
    if (const Status s = place->list([&mask](const std::string& name) { return matches(mask, name); }, entries);
        s != Status::Ok) {
        SetLastError(windowsCode(s));
        // A drive's folder that cannot be opened still gives its "." and
        // "..", as it always has; a share's gives nothing.
        if (place->remote()) out.clear();
        return out;
    }
    // Then the entries found, ordered by their upper-cased names (then by
    // their bytes); the last error says whether anything was listed.
    std::vector<FindEntry> found;
    for (auto& en : entries) {
        if (!includeHiddenAndSystem && (en.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) continue;
        FindEntry e;
        e.name = std::move(en.name);
        e.shortName = std::move(en.shortName);
        e.attributes = en.attributes;
        e.size = en.size;
        e.dosDateTime = dosTimeOf(en.modified);
        found.push_back(std::move(e));
    }
    std::sort(found.begin(), found.end(), [](const FindEntry& a, const FindEntry& b) {
        const std::string ua = upperAscii(a.name), ub = upperAscii(b.name);
        return ua != ub ? ua < ub : a.name < b.name;
    });
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    SetLastError(out.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);
    return out;
}

}  // namespace tvm::win
