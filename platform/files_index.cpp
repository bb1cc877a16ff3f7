// The folder index: names and short names of the folders the layer looks
// into, kept while a FolderIndexScope lives.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/files_internal.h"
#include "platform/text.h"

namespace tvm::win {

namespace detail {

namespace {

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

std::optional<Stamp> stampOf(const std::string& folder) {
    struct stat st {};
    if (::stat(platform::host::KernelPath(folder).get(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return Stamp{st.st_dev, st.st_ino, st.st_mtim};
}

// The host names behind one upper-case name or short name: nearly always
// one, kept without a block of its own. They point to the keys of
// FolderNames::shortOf, whose nodes stay where they are while they live.
class HostNames {
public:
    // The first in byte order.
    const std::string& first() const { return *first_; }
    bool empty() const { return first_ == nullptr; }
    size_t size() const { return first_ ? 1 + more_.size() : 0; }
    bool contains(const std::string& host) const {
        if (first_ && *first_ == host) return true;
        return std::any_of(more_.begin(), more_.end(), [&](const std::string* h) { return *h == host; });
    }
    void insert(const std::string* host) {
        if (contains(*host)) return;
        if (!first_) {
            first_ = host;
            return;
        }
        if (*host < *first_) std::swap(first_, host);
        more_.push_back(host);
    }
    // Whether it was there.
    bool erase(const std::string& host) {
        if (first_ && *first_ == host) {
            if (more_.empty()) {
                first_ = nullptr;
                return true;
            }
            auto least = std::min_element(more_.begin(), more_.end(),
                                          [](const std::string* a, const std::string* b) { return *a < *b; });
            first_ = *least;
            more_.erase(least);
            return true;
        }
        const auto it = std::find_if(more_.begin(), more_.end(), [&](const std::string* h) { return *h == host; });
        if (it == more_.end()) return false;
        more_.erase(it);
        return true;
    }

private:
    const std::string* first_ = nullptr;
    std::vector<const std::string*> more_;
};

struct FolderNames {
    Stamp stamp;
    uint64_t used = 0;  // when last looked into (see kKeptFolders)
    // Hashed: a folder of many names shares long beginnings (a whole
    // "Fichier de donnees numero " before each number), which a sorted map
    // compares again at every level. Each host name is kept once, as a key
    // of shortOf, and the lists of names behind a key need no block of their
    // own: fewer blocks scattered in memory, which a folder of many thousand
    // names feels in the processor's caches.
    std::unordered_map<std::string, std::string> shortOf;  // host name -> short name
    std::unordered_map<std::string, HostNames> byUpper;    // upper-case CP1252 name -> host names
    std::unordered_map<std::string, HostNames> byShort;    // upper-case short name -> host names
    ShortNameSet taken;                                    // short names held
    std::vector<std::string> unfixed;                      // numbered here, not yet stored
    std::map<std::string, unsigned> hints;                 // see nextFreeShortName
    // To be read again before its next use: the numbers of the entries put
    // there from outside follow the others (see remove).
    bool stale = false;

    void add(const std::string& host, const std::string& shortName) {
        add(host, upperAscii(utf8ToCp1252(host)), shortName);
    }
    // `upper`: the host name in CP1252, upper-cased.
    void add(const std::string& host, std::string upper, const std::string& shortName) {
        const std::string* key = &shortOf.insert_or_assign(host, shortName).first->first;
        byUpper[std::move(upper)].insert(key);
        byShort[upperAscii(shortName)].insert(key);
        taken.insert(shortName);
    }
    void remove(const std::string& host) {
        // Every name is added with its short name: one without is not here.
        const auto s = shortOf.find(host);
        if (s == shortOf.end()) return;
        auto u = byUpper.find(upperAscii(utf8ToCp1252(host)));
        if (u != byUpper.end() && u->second.erase(host) && u->second.empty()) byUpper.erase(u);
        // Another entry may hold the same short name (stored from outside).
        bool held = false;
        if (auto b = byShort.find(upperAscii(s->second)); b != byShort.end()) {
            b->second.erase(host);
            held = !b->second.empty();
            if (!held) byShort.erase(b);
        }
        // A numbered name come free may move the numbers of the entries
        // put there from outside.
        bool freedNumber = false;
        if (!held) {
            taken.erase(s->second);
            releaseShortName(s->second, hints);  // its number may serve again
            freedNumber = s->second.find('~') != std::string::npos;
        }
        std::erase(unfixed, host);
        if (freedNumber && !unfixed.empty()) stale = true;
        shortOf.erase(s);  // last: the lists above point to its key
    }
};

struct Index {
    int depth = 0;
    std::map<std::string, std::unique_ptr<FolderNames>> folders;  // host folder path -> names
    std::unordered_map<std::string, KnownFolder> resolved;        // see knownFolder
    uint64_t scopeId = 0;                                         // of the outermost scope alive
    uint64_t lastScopeId = 0;                                     // the last one given
};

thread_local Index g_index;

// The names of this many folders are kept, those looked into last: an
// expansion goes through its folders one after the other, and its memory
// stays the same however many folders it fills and however many files the
// package holds (a folder's names cost a few hundred bytes each, so keeping
// more folders would make a package of many mid-sized folders take more
// memory than one of few files). A folder dropped is read again when it is
// looked into again.
constexpr size_t kKeptFolders = 4;
thread_local uint64_t g_tick = 0;

void dropLeastUsed() {
    while (g_index.folders.size() > kKeptFolders) {
        auto oldest = g_index.folders.begin();
        for (auto it = g_index.folders.begin(); it != g_index.folders.end(); ++it)
            if (it->second->used < oldest->second->used) oldest = it;
        g_index.folders.erase(oldest);
    }
}

bool active() { return g_index.depth > 0; }

std::unique_ptr<FolderNames> build(const fs::path& folder, const Stamp& stamp, const std::string* skip) {
    auto f = std::make_unique<FolderNames>();
    f->stamp = stamp;
    ShortNameSet taken;
    std::vector<std::string> unfixed;
    const auto names = listNames(folder);
    for (const auto& [host, shortName] : shortNamesOf(folder, names, skip, taken, &unfixed)) f->add(host, shortName);
    f->unfixed = std::move(unfixed);
    return f;
}

// The folder's names, read again when it changed since; nullptr when the
// folder is not there. `skip`: an entry just made, to be added by the caller.
// `folder`: its host path.
FolderNames* lookup(const std::string& folder, const std::string* skip = nullptr) {
    const auto stamp = stampOf(folder);
    auto it = g_index.folders.find(folder);
    if (!stamp) {
        if (it != g_index.folders.end()) g_index.folders.erase(it);
        return nullptr;
    }
    if (it != g_index.folders.end() && !it->second->stale && it->second->stamp == *stamp) {
        it->second->used = ++g_tick;
        return it->second.get();
    }
    auto fresh = build(fs::path(folder), *stamp, skip);
    FolderNames* out = fresh.get();
    out->used = ++g_tick;
    g_index.folders[folder] = std::move(fresh);
    dropLeastUsed();
    return out;
}

}  // namespace

std::optional<std::string> indexedMatch(const std::string& folder, const std::string& cpName) {
    if (!active()) return std::nullopt;
    FolderNames* f = lookup(folder);
    if (!f) return std::nullopt;  // not a folder: the caller finds nothing there either
    const auto it = f->byUpper.find(upperAscii(cpName));
    return it == f->byUpper.end() ? std::string() : it->second.first();
}

std::optional<std::string> indexedShortName(const fs::path& folder, const std::string& hostName) {
    if (!active()) return std::nullopt;
    FolderNames* f = lookup(folder.native());
    if (!f) return std::nullopt;
    const auto it = f->shortOf.find(hostName);
    if (it == f->shortOf.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> indexedShortMatch(const std::string& folder, const std::string& cpName) {
    if (!active()) return std::nullopt;
    FolderNames* f = lookup(folder);
    if (!f) return std::string();
    const auto it = f->byShort.find(upperAscii(cpName));
    return it == f->byShort.end() ? std::string() : it->second.first();
}

std::optional<bool> indexedNamesake(const std::string& folder, const std::string& hostName) {
    if (!active()) return std::nullopt;
    FolderNames* f = lookup(folder);
    if (!f) return std::nullopt;
    const auto it = f->byUpper.find(upperAscii(utf8ToCp1252(hostName)));
    if (it == f->byUpper.end()) return false;
    return it->second.size() > (it->second.contains(hostName) ? 1u : 0u);
}

bool indexAdd(const std::string& folder, const std::string& hostName, int fd) {
    if (!active()) return false;
    const auto stamp = stampOf(folder);
    if (!stamp) {
        g_index.folders.erase(folder);
        return false;
    }
    auto it = g_index.folders.find(folder);
    FolderNames* f = nullptr;
    if (it != g_index.folders.end() && !it->second->stale) {
        // The new entry moved the folder's time: that change is this one.
        f = it->second.get();
        f->remove(hostName);
        f->stamp = *stamp;
        f->used = ++g_tick;
        if (f->stale) f = nullptr;  // read again below
    }
    if (!f) {
        f = lookup(folder, &hostName);
        if (!f) return false;
    }
    const std::string cp = utf8ToCp1252(hostName);
    const auto own = own83Name(cp);
    if (own && own->find('~') == std::string::npos) {
        f->add(hostName, upperAscii(cp), *own);  // cannot disturb a numbered name
        return true;
    }
    // Fix the numbers the other entries hold now, so the newcomer does not
    // shift them.
    for (const auto& name : f->unfixed) storeShortName(fs::path(folder) / name, f->shortOf.at(name));
    f->unfixed.clear();
    if (own) {
        f->add(hostName, upperAscii(cp), *own);
        return true;
    }
    const std::string mine = nextFreeShortName(cp, f->taken, &f->hints);
    storeShortName(fd >= 0 ? fs::path() : fs::path(folder) / hostName, mine, fd);
    f->add(hostName, upperAscii(cp), mine);
    return true;
}

void indexRemove(const std::string& folder, const std::string& hostName) {
    if (!active()) return;
    std::string entry = folder;
    indexForget(appendName(entry, hostName));
    auto it = g_index.folders.find(folder);
    if (it == g_index.folders.end()) return;
    const auto stamp = stampOf(folder);
    if (!stamp) {
        g_index.folders.erase(it);
        return;
    }
    it->second->remove(hostName);
    it->second->stamp = *stamp;
}

void indexRemoveAt(const fs::path& host) {
    if (!active()) return;
    const HostSplit at = splitHost(host);
    indexRemove(at.folder, at.name);
}

void indexForget(const std::string& key) {
    if (!active()) return;
    g_index.folders.erase(key);
    const std::string below = key + "/";
    auto it = g_index.folders.lower_bound(below);
    while (it != g_index.folders.end() && it->first.compare(0, below.size(), below) == 0)
        it = g_index.folders.erase(it);
}

const KnownFolder* knownFolder(const std::string& key) {
    if (!active()) return nullptr;
    const auto it = g_index.resolved.find(key);
    return it == g_index.resolved.end() ? nullptr : &it->second;
}

void rememberFolder(const std::string& key, KnownFolder folder) {
    if (active()) g_index.resolved.insert_or_assign(key, std::move(folder));
}

void forgetKnownFolders() { g_index.resolved.clear(); }

uint64_t indexScopeId() { return active() ? g_index.scopeId : 0; }

}  // namespace detail

FolderIndexScope::FolderIndexScope() {
    if (detail::g_index.depth++ == 0) detail::g_index.scopeId = ++detail::g_index.lastScopeId;
}

FolderIndexScope::~FolderIndexScope() {
    if (--detail::g_index.depth > 0) return;
    detail::g_index.folders.clear();
    detail::g_index.resolved.clear();
}

}  // namespace tvm::win
