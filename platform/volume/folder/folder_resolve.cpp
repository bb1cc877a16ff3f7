// The folder view's walk (folder_view.h): a parsed Windows path to the
// host entry it names, each name found exactly, then without case, then by
// short name, beneath the world's root.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/host/host_io.h"
#include "platform/session.h"
#include "platform/text.h"
#include "platform/volume/folder/folder_view.h"
#include "platform/volume/volume.h"

namespace tvm::win::detail {

namespace {

char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The host name of `name` inside `folder`: exact, then without ASCII case,
// then by short name; nullopt when nothing matches. `lst` receives the
// entry's lstat when the exact name was found (`haveLst`).
// `folderThere`: set when nothing matched in a folder known to be there.
// `entry`: scratch room, left holding folder/exact.
// `dir`: the folder held open, when the caller holds it (-1: by path);
// `folderNow`: the folder's stat when the caller has just taken it.
std::optional<std::string> findEntry(const std::string& folder, int dir, const struct stat* folderNow,
                                     const std::string& cpName, struct stat& lst, bool& haveLst, bool& folderThere,
                                     std::string& entry) {
    haveLst = false;
    folderThere = false;
    // A folder the index knows unchanged but for the layer's own acts, and
    // holding no such name: nothing to ask the host. (A name made there
    // from outside since, within the host clock's grain, is met by the act
    // that makes the entry: see FolderPlace::open.)
    if (dir >= 0 && folderNow && indexedNone(folder, cpName, *folderNow)) {
        folderThere = true;
        entry.assign(folder);
        return std::nullopt;
    }
    std::string exact = cp1252ToUtf8(cpName);
    appendName(entry.assign(folder), exact);
    if (dir >= 0 ? ::fstatat(dir, platform::host::KernelPath(exact).get(), &lst, AT_SYMLINK_NOFOLLOW) == 0
                 : ::lstat(platform::host::KernelPath(entry).get(), &lst) == 0) {
        haveLst = true;
        return exact;
    }
    if (errno == ENOTDIR) return std::nullopt;
    if (auto m = indexedMatch(folder, cpName, folderNow, dir)) {
        if (!m->empty()) return *m;
        folderThere = true;
        if (cpName.find('~') == std::string::npos) return std::nullopt;
        auto s = indexedShortMatch(folder, cpName, folderNow, dir);
        return s && !s->empty() ? s : std::nullopt;
    }
    std::vector<std::string> matches;
    if (!platform::host::forEachEntry(folder.c_str(), [&](const char* n, unsigned char) {
            if (equalsNoCase(utf8ToCp1252(n), cpName)) matches.emplace_back(n);
            return true;
        }))
        return std::nullopt;
    if (!matches.empty()) return *std::min_element(matches.begin(), matches.end());
    if (cpName.find('~') != std::string::npos) {
        for (const auto& [host, shortName] : shortNames(fs::path(folder)))
            if (equalsNoCase(shortName, cpName)) return host;
    }
    return std::nullopt;
}

// The known folder `k` held open; false when it cannot be opened beneath
// the world's root.
bool holdKnown(KnownFolder& k) {
    if (k.fd) return true;
    int err = 0;
    auto fd = std::make_shared<platform::host::Fd>(openInWorld(k.host, O_PATH | O_DIRECTORY, 0, err));
    struct stat st {};
    if (!*fd || ::fstat(fd->get(), &st) != 0) return false;
    k.fd = std::move(fd);
    k.dev = st.st_dev;
    k.ino = st.st_ino;
    return true;
}

// Whether the path of a known folder still names the folder it named when
// it was remembered: a folder renamed, or swapped for another or for a link,
// since is found afresh.
// `st`: receives the stat taken.
bool stillThere(const KnownFolder& k, struct stat& st) {
    return ::stat(platform::host::KernelPath(k.host).get(), &st) == 0 && st.st_dev == k.dev && st.st_ino == k.ino;
}

}  // namespace

std::optional<Target> resolveTarget(ParsedPath parsedPath, volume::Status& why) {
    why = volume::Status::Ok;
    std::optional<ParsedPath> parsed(std::move(parsedPath));
    auto& world = platform::session().world();
    // Room for the keys of known folders and for host paths looked at, kept
    // from call to call: most calls then allocate nothing for them.
    thread_local std::string key, entry;
    Target t;
    bool driveInside = false;                 // a drive path whose drive folder is known to lie in the world
    const KnownFolder* driveKnown = nullptr;  // the drive's folder, when known from before
    if (parsed->unc) {
        const auto& net = world.desc().network;
        const platform::ComputerDesc* comp = world.findComputer(parsed->server);
        if (!net.available || !comp || !comp->switchedOn || parsed->share.empty()) {
            why = volume::Status::NoServer;
            return std::nullopt;
        }
        const platform::ShareDesc* share = nullptr;
        for (const auto& s : comp->shares)
            if (equalsNoCase(s.name, parsed->share)) share = &s;
        std::optional<fs::path> root;
        if (share) root = world.shareRoot(comp->name, share->name);
        struct stat st {};
        if (!root || ::stat(platform::host::KernelPath(root->native()).get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            why = volume::Status::NoShare;
            return std::nullopt;
        }
        t.r.computer = comp->name;
        t.r.drive = upperChar(share->drive);
        t.root = root->native();
        t.r.windowsPath = parsed->text();
    } else {
        t.r.computer = platform::session().computerName();
        t.r.drive = upperChar(parsed->drive);
        // Within a FolderIndexScope the drive's folder is found once.
        std::string& driveKey = key;
        (((driveKey.assign(world.root().native()) += '\n') += t.r.computer) += '\n') += t.r.drive;
        if (const KnownFolder* known = knownFolder(driveKey)) {
            t.root = known->host;
            driveInside = known->inside;
            driveKnown = known;
        } else {
            auto folder = world.existingDriveFolder(t.r.computer, t.r.drive);
            if (!folder) {
                why = volume::Status::PathNotFound;
                return std::nullopt;
            }
            t.root = folder->native();
            // Whether the drive's folder itself stays beneath the world's
            // root is asked once per scope.
            if (indexScopeId() != 0) {
                driveInside = isInsideWorld(fs::path(t.root));
                struct stat st {};
                KnownFolder k;
                k.host = t.root;
                k.inside = driveInside;
                if (::stat(platform::host::KernelPath(t.root).get(), &st) == 0) k.dev = st.st_dev, k.ino = st.st_ino;
                rememberFolder(driveKey, std::move(k));
            }
        }
        parsed->drive = t.r.drive;
        t.r.windowsPath = parsed->text();
    }
    // Each name is found exactly, then without case; a name that does not
    // exist keeps the case given, and so do the names below it. Within a
    // FolderIndexScope the walk starts at the folder holding the last name
    // when that folder was resolved before.
    const auto& names = parsed->components;
    const std::string rootText = parsed->rootText();
    // The key of the folder of the first `count` names, in `key`.
    auto keyOf = [&](size_t count) -> const std::string& {
        (((key.assign(world.root().native()) += '\n') += t.r.computer) += '\n') += rootText;
        for (size_t i = 0; i < count; ++i) (key += '\\') += names[i];
        return key;
    };
    // The host path is built as text: an fs::path splits itself again at
    // every name appended.
    std::string cur = t.root;
    t.hostNames.reserve(names.size());
    size_t first = 0;
    if (names.size() >= 2) {
        if (KnownFolder* known = knownFolder(keyOf(names.size() - 1))) {
            if (holdKnown(*known) && stillThere(*known, t.dirStat)) {
                cur = known->host;
                t.hostNames = known->hostNames;
                t.dir = known->fd;
                t.dirChecked = true;
                first = names.size() - 1;
            } else {
                forgetKnownFolders();  // found afresh, from the drive's folder
                driveKnown = nullptr;
                driveInside = false;
            }
        }
    }
    // A walk from a drive's folder known from before: that folder must still
    // be the one it was, or the walk is checked as any other.
    struct stat driveNow {};
    if (first == 0 && driveKnown && !names.empty() && !stillThere(*driveKnown, driveNow)) {
        forgetKnownFolders();
        driveInside = false;
    }
    // Whether the path is known to stay inside the world without asking the
    // kernel: it starts at a known folder (or at a drive's folder known to
    // lie in the world) and every name below it is a plain entry (no link)
    // or does not exist.
    bool plain = first > 0 || (driveInside && !names.empty());
    bool linked = false;  // a name on the way is a link (or vanished): nothing is remembered
    bool found = true;
    struct stat lst {};  // the last name's, when `found` and not a link
    for (size_t i = first; i < names.size(); ++i) {
        const std::string& comp = names[i];
        std::string hostName;
        if (found) {
            bool haveLst = false;
            bool folderThere = false;
            const int dir = i == first && t.dir ? t.dir->get() : -1;
            if (auto m = findEntry(cur, dir, dir >= 0 && t.dirChecked ? &t.dirStat : nullptr, comp, lst, haveLst,
                                   folderThere, entry)) {
                hostName = std::move(*m);
                if (!haveLst &&
                    (dir >= 0 ? ::fstatat(dir, platform::host::KernelPath(hostName).get(), &lst, AT_SYMLINK_NOFOLLOW)
                              : ::lstat(platform::host::KernelPath(appendName(entry.assign(cur), hostName)).get(),
                                        &lst)) != 0) {
                    plain = false;  // gone meanwhile: the kernel decides below
                    linked = true;
                } else if (S_ISLNK(lst.st_mode)) {
                    plain = false;
                    linked = true;
                    if (i + 1 == names.size()) t.leafLink = true;
                    // A link must lead somewhere real inside the world.
                    std::error_code ec;
                    (void)fs::canonical(fs::path(appendName(entry.assign(cur), hostName)), ec);
                    if (ec) {
                        why = volume::Status::Denied;
                        return std::nullopt;
                    }
                }
            } else {
                found = false;
                t.folderFound = folderThere && i + 1 == names.size();
                if (folderThere) t.foldersThere = i;
            }
        }
        if (!found) hostName = cp1252ToUtf8(comp);
        if (hostName.size() > 255) {
            why = volume::Status::NameTooLong;
            return std::nullopt;
        }
        appendName(cur, hostName);
        t.hostNames.push_back(std::move(hostName));
    }
    // Links anywhere on the way (computers/NAME, drives, the drive folder,
    // the path below it) must keep it beneath the world's root. A drive's
    // root already known to lie in the world needs no asking.
    const bool knownRoot = driveInside && names.empty();
    t.host = std::move(cur);
    const std::string& host = t.host;
    if (!plain && !knownRoot && !isInsideWorld(t.host)) {
        why = volume::Status::Denied;
        return std::nullopt;
    }
    if (!names.empty()) t.givenName = names.back();
    t.r.isRoot = names.empty();
    if (plain) {
        // The last name's lstat is its stat (not a link); a name not found
        // does not exist.
        t.exists = found;
        if (found) t.st = lst;
    } else {
        t.exists = ::stat(platform::host::KernelPath(host).get(), &t.st) == 0;
    }
    // Remembered: a folder found inside the world without a link below the
    // drive's folder, and the folder holding an entry found so (or seen
    // without the entry).
    if (!names.empty() && (t.exists || t.folderFound) && !linked) {
        if (t.exists && S_ISDIR(t.st.st_mode)) {
            KnownFolder k;
            k.host = host;
            k.hostNames = t.hostNames;
            rememberFolder(keyOf(names.size()), std::move(k));
        }
        if (first == 0 && names.size() >= 2 && (found || t.folderFound)) {
            std::vector<std::string> parentNames(t.hostNames.begin(), t.hostNames.end() - 1);
            // The holding folder's text: the host path less its last name.
            std::string parent = host;
            parent.resize(parent.size() - t.hostNames.back().size());
            while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
            KnownFolder k;
            k.host = std::move(parent);
            k.hostNames = std::move(parentNames);
            struct stat st {};
            if (t.dir && ::fstat(t.dir->get(), &st) == 0) {
                k.fd = t.dir;
                k.dev = st.st_dev;
                k.ino = st.st_ino;
            }
            rememberFolder(keyOf(names.size() - 1), std::move(k));
        }
    }
    return t;
}

}  // namespace tvm::win::detail
