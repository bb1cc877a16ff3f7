// Folder listing (FindFirst/FindNext).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/volume/folder/folder_view.h"
#include "platform/volume/smb/smb_client.h"
#include "platform/text.h"

namespace tvm::win {

using namespace detail;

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
    if (onSmbShare(folder)) return smb::findFiles(folder, mask, includeHiddenAndSystem, matches);
    auto t = resolveTarget(folder);
    if (!t) return out;
    if (!t->exists || !S_ISDIR(t->st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return out;
    }
    const uint32_t dosTime = FileTimeToDosDateTime(std::filesystem::file_time_type(
        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t->st.st_mtime))));
    if (!t->r.isRoot) addDotEntries(out, mask, matches, dosTime);
    // The entries of the folder opened beneath the world's root, not of
    // whatever its path names by the time each is looked at.
    int err = 0;
    const platform::host::Fd dir = openTarget(*t, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0, err);
    if (!dir) {
        SetLastError(err == EXDEV ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
        return out;
    }
    std::vector<std::string> names;
    platform::host::forEachEntry(dir.get(), [&](const char* name, unsigned char) {
        names.emplace_back(name);
        return true;
    });
    ShortNameSet taken;
    const auto shorts = shortNamesOf(t->r.host, names, nullptr, taken, nullptr);
    std::vector<FindEntry> found;
    for (const auto& [host, shortName] : shorts) {
        const std::filesystem::path full = t->r.host / host;
        struct stat st {};
        if (::fstatat(dir.get(), host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // Links are shown only when they lead somewhere inside the world.
            if (!isInsideWorld(full) || ::stat(full.c_str(), &st) != 0) continue;
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        FindEntry e;
        e.name = utf8ToCp1252(host);
        e.shortName = shortName;
        if (!matches(mask, e.name)) continue;
        e.attributes = attributesOf(full, st);
        if (!includeHiddenAndSystem && (e.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) continue;
        e.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        e.dosDateTime = FileTimeToDosDateTime(
            std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(st.st_mtime)));
        found.push_back(std::move(e));
    }
    return finishListing(std::move(out), std::move(found));
}

namespace detail {

void addDotEntries(std::vector<FindEntry>& out, const std::string& mask, MaskMatcher matches, uint32_t dosDateTime) {
    for (const char* dot : {".", ".."}) {
        if (!matches(mask, dot)) continue;
        FindEntry e;
        e.name = e.shortName = dot;
        e.attributes = FILE_ATTRIBUTE_DIRECTORY;
        e.dosDateTime = dosDateTime;
        out.push_back(e);
    }
}

std::vector<FindEntry> finishListing(std::vector<FindEntry> out, std::vector<FindEntry> found) {
    std::sort(found.begin(), found.end(), [](const FindEntry& a, const FindEntry& b) {
        const std::string ua = upperAscii(a.name), ub = upperAscii(b.name);
        return ua != ub ? ua < ub : a.name < b.name;
    });
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    SetLastError(out.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);
    return out;
}

}  // namespace detail

}  // namespace tvm::win
