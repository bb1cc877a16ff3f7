// 8.3 short names, as a Windows 9x FAT file system gives them.
//
// Rule:
//  - A name that is a valid 8.3 name once its ASCII letters are upper-cased
//    ("x.txt", "TAVELMO", "README.TXT") is its own short name, upper-cased.
//  - Any other name gets a numeric tail. Basis: upper-case (ASCII), drop
//    blanks, leading dots and every dot but the last, turn the characters a
//    long name may hold but a short one may not (+ , ; = [ ]) into '_'. The
//    short name is the first characters of the basis (6 for "~1".."~9", 5
//    for "~10".."~99", ...) + "~N" + "." + the first 3 characters of the
//    last extension, N the smallest number no other entry of the folder
//    holds ("Program Files" -> "PROGRA~1", then "Program Data" -> "PROGRA~2").
//  - A short name is fixed when the layer creates the entry and is kept in
//    the extended attribute user.tvm.sfn (older worlds: user.tvm.shortname,
//    still read), so it does not change when later entries arrive. Entries
//    put there from outside (and every entry on a file system without
//    extended attributes) are numbered in the order of their names, after
//    the numbers already fixed.
#include <fcntl.h>
#include <sys/xattr.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/volume/folder/folder_view.h"
#include "platform/text.h"

namespace tvm::win::detail {

namespace {

// The name is short on purpose: with a file's user.DOSATTRIB record, the two
// fit in the room an ext4 inode keeps for extended attributes, where a
// longer name would take a block of its own for every file.
constexpr const char* kShortAttr = "user.tvm.sfn";
constexpr const char* kOlderShortAttr = "user.tvm.shortname";

bool shortChar(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return true;  // code page letters are kept as they are
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("$%'-_@~`!(){}^#&", c) != nullptr && c != 0;
}

struct Basis {
    std::string base;
    std::string ext;
};

Basis basisOf(const std::string& cpName) {
    // Room kept from call to call: a long name would otherwise cost an
    // allocation each time a name of its folder is numbered.
    thread_local std::string clean;
    clean.clear();
    for (char c : cpName) {
        if (c == ' ' || static_cast<unsigned char>(c) < 32) continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const bool longOnly = c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']';
        clean += longOnly ? '_' : c;
    }
    const size_t first = clean.find_first_not_of('.');
    if (first == std::string::npos) clean.clear();
    Basis b;
    const size_t dot = clean.rfind('.');
    if (dot == std::string::npos || dot < first) {
        b.base = clean.substr(first == std::string::npos ? 0 : first);
    } else {
        b.base.reserve(dot - first);
        for (size_t i = first; i < dot; ++i)
            if (clean[i] != '.') b.base += clean[i];
        b.ext = clean.substr(dot + 1, 3);
    }
    if (b.base.empty()) b.base = "_";
    return b;
}

std::string withTail(const Basis& b, unsigned n) {
    char tail[16];
    tail[0] = '~';
    const auto end = std::to_chars(tail + 1, tail + sizeof tail, n).ptr;
    const auto tailSize = static_cast<size_t>(end - tail);
    std::string s;
    s.reserve(12);
    s.append(b.base, 0, std::min(b.base.size(), 8 - std::min<size_t>(tailSize, 7)));
    s.append(tail, tailSize);
    if (!b.ext.empty()) {
        s += '.';
        s += b.ext;
    }
    return s;
}

std::string nextFree(const std::string& cpName, const ShortNameSet& taken) {
    return nextFreeShortName(cpName, taken, nullptr);
}

std::optional<std::string> storedShortName(const fs::path& host) {
    char buf[64];
    const platform::host::KernelPath path(host.native());
    ssize_t n = ::getxattr(path.get(), kShortAttr, buf, sizeof buf);
    if (n <= 0) n = ::getxattr(path.get(), kOlderShortAttr, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    return upperAscii(std::string(buf, static_cast<size_t>(n)));
}

}  // namespace

std::vector<std::string> listNames(const fs::path& folder) {
    std::vector<std::string> names;
    platform::host::forEachEntry(folder.c_str(), [&](const char* name, unsigned char) {
        names.emplace_back(name);
        return true;
    });
    return names;
}

namespace {

std::map<std::string, std::string> computeNames(const fs::path& folder, const std::string* skip, ShortNameSet& taken,
                                                std::vector<std::string>* unfixed) {
    return shortNamesOf(folder, listNames(folder), skip, taken, unfixed);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> numberInNameOrder(std::vector<UnnumberedName> names,
                                                                   ShortNameSet& taken) {
    struct Pending {
        std::string upper;  // the CP1252 name upper-cased: the order they are numbered in
        UnnumberedName name;
    };
    std::vector<Pending> pending;
    pending.reserve(names.size());
    for (auto& n : names) {
        std::string upper = upperAscii(n.cp);
        pending.push_back({std::move(upper), std::move(n)});
    }
    std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        return a.upper != b.upper ? a.upper < b.upper : a.name.key < b.name.key;
    });
    // Numbers are only taken here, never freed: each basis goes on from the
    // last number it was given instead of trying all of them again (a
    // folder of thousands of names of one basis put there from outside).
    std::map<std::string, unsigned> hints;
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(pending.size());
    for (auto& p : pending) {
        std::string s = nextFreeShortName(p.name.cp, taken, &hints);
        taken.insert(s);
        out.emplace_back(std::move(p.name.key), std::move(s));
    }
    return out;
}

std::map<std::string, std::string> shortNamesOf(const fs::path& folder, const std::vector<std::string>& names,
                                                const std::string* skip, ShortNameSet& taken,
                                                std::vector<std::string>* unfixed) {
    std::map<std::string, std::string> out;
    std::vector<UnnumberedName> pending;
    for (const auto& name : names) {
        if (skip && name == *skip) continue;
        std::string cp = utf8ToCp1252(name);
        if (auto own = own83Name(cp)) {
            out[name] = *own;
        } else if (auto stored = storedShortName(folder / name)) {
            out[name] = *stored;
        } else {
            pending.push_back({std::move(cp), name});
            continue;
        }
        taken.insert(out[name]);
    }
    for (auto& [host, s] : numberInNameOrder(std::move(pending), taken)) {
        if (unfixed) unfixed->push_back(host);
        out[host] = std::move(s);
    }
    return out;
}

namespace {

// The key of a basis' hint: the numbered names use at most its first six
// characters.
std::string hintKey(const Basis& b) { return b.base.substr(0, 6) + '\0' + b.ext; }

}  // namespace

std::string nextFreeShortName(const std::string& cpName, const std::function<bool(const std::string&)>& isTaken,
                              std::map<std::string, unsigned>* hints) {
    const Basis b = basisOf(cpName);
    // Every number below a basis' hint is known to be taken: many long names
    // of one basis in a folder do not each try all the numbers again.
    unsigned* hint = nullptr;
    if (hints) hint = &(*hints)[hintKey(b)];
    for (unsigned n = hint && *hint > 0 ? *hint : 1;; ++n) {
        std::string c = withTail(b, n);
        if (!isTaken(c)) {
            if (hint) *hint = n;
            return c;
        }
    }
}

void releaseShortName(const std::string& shortName, std::map<std::string, unsigned>& hints) {
    // withTail's shape: the basis' first characters, "~N", then "." and the
    // extension; no other name is ever tried, so no hint counts it.
    const size_t dot = shortName.find('.');
    const std::string_view stem = std::string_view(shortName).substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : shortName.substr(dot + 1);
    const size_t tilde = stem.rfind('~');
    if (tilde == std::string_view::npos || tilde + 1 >= stem.size() || stem[tilde + 1] == '0') return;
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(stem.data() + tilde + 1, stem.data() + stem.size(), n);
    if (ec != std::errc() || end != stem.data() + stem.size()) return;
    // Every basis whose first characters are the name's: more than can give
    // this very name, which only makes them try a few numbers again.
    const std::string prefix(stem.substr(0, tilde));
    for (auto it = hints.lower_bound(prefix); it != hints.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        const size_t zero = it->first.find('\0');
        if (it->first.compare(zero + 1, std::string::npos, ext) == 0 && it->second > n) it->second = n;
    }
}

int openForXattr(int dir, const std::string& name) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A file its owner may not read: its attributes are reached through an
    // O_PATH descriptor of the same entry (see below).
    if (fd < 0 && errno == EACCES) fd = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

namespace {

// fsetxattr of a descriptor that may be O_PATH (which fsetxattr refuses):
// then through /proc/self/fd, which names the very entry opened.
int setXattrFd(int fd, const char* attr, const void* value, size_t size) {
    if (::fsetxattr(fd, attr, value, size, 0) == 0) return 0;
    if (errno != EBADF) return -1;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return ::setxattr(proc.c_str(), attr, value, size, 0);
}

}  // namespace

void storeShortName(const fs::path& host, const std::string& shortName, int fd, int dir) {
    if (fd >= 0) {
        setXattrFd(fd, kShortAttr, shortName.data(), shortName.size());
    } else if (dir >= 0) {
        const platform::host::Fd entry(openForXattr(dir, host.filename().native()));
        if (entry) setXattrFd(entry.get(), kShortAttr, shortName.data(), shortName.size());
    } else {
        // Opened beneath the world's root, not following a last link.
        int err = 0;
        const platform::host::Fd entry = openInWorld(host, O_PATH | O_NOFOLLOW, 0, err);
        if (entry) setXattrFd(entry.get(), kShortAttr, shortName.data(), shortName.size());
    }
}

std::optional<std::string> own83Name(const std::string& cpName) {
    if (cpName == "." || cpName == "..") return cpName;
    if (cpName.size() > 12) return std::nullopt;  // longer than any 8.3 name
    const std::string up = upperAscii(cpName);
    const size_t dot = up.find('.');
    if (dot != std::string::npos && up.find('.', dot + 1) != std::string::npos) return std::nullopt;
    const std::string base = up.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : up.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
    if (dot != std::string::npos && ext.empty()) return std::nullopt;
    for (char c : base + ext)
        if (!shortChar(c)) return std::nullopt;
    return up;
}

std::map<std::string, std::string> shortNames(const fs::path& folder) {
    ShortNameSet taken;
    return computeNames(folder, nullptr, taken, nullptr);
}

std::string shortNameOf(const fs::path& folder, const std::string& hostName) {
    const std::string cp = utf8ToCp1252(hostName);
    if (auto own = own83Name(cp)) return *own;
    if (auto indexed = indexedShortName(folder, hostName)) return *indexed;
    const auto all = shortNames(folder);
    const auto it = all.find(hostName);
    return it != all.end() ? it->second : nextFree(cp, {});
}

void assignShortName(const std::string& folderText, const std::string& hostName, int fd, int dir) {
    if (indexAdd(folderText, hostName, fd, dir)) return;
    const fs::path folder(folderText);
    const std::string cp = utf8ToCp1252(hostName);
    const auto own = own83Name(cp);
    if (own && own->find('~') == std::string::npos) return;  // cannot disturb a numbered name
    // Fix the numbers the other entries hold now, so the newcomer does not
    // shift them.
    ShortNameSet taken;
    std::vector<std::string> unfixed;
    const auto others = computeNames(folder, &hostName, taken, &unfixed);
    for (const auto& name : unfixed) storeShortName(folder / name, others.at(name), -1, dir);
    if (own) return;
    storeShortName(folder / hostName, nextFree(cp, taken), fd, dir);
}

void forgetShortName(int fd) {
    ::fremovexattr(fd, kShortAttr);
    ::fremovexattr(fd, kOlderShortAttr);
}

}  // namespace tvm::win::detail
