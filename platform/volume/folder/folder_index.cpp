// The folder index: names and short names of the folders the layer looks
// into, kept while a FolderIndexScope lives.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/volume/folder/folder_view.h"
#include "platform/text.h"

namespace tvm::win {

namespace detail {

namespace {

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    struct timespec ctime {};  // not compared: see FolderNames::ownUntil
    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

Stamp stampFrom(const struct stat& st) { return Stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim}; }

std::optional<Stamp> stampOf(const std::string& folder) {
    struct stat st {};
    if (::stat(platform::host::KernelPath(folder).get(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return stampFrom(st);
}

bool notAfter(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

// Entry numbers by a key their entries hold, in open addressing: a slot
// holds the number and 32 bits of the key's hash, so looking for a name that
// is not there reads one run of slots and no entry (a folder of many
// thousand names, nearly all new, is mostly such looks). Linear probing,
// kept at most half full; a slot freed pulls back the ones after it that
// belong before it, so no slot is ever marked deleted.
class IdTable {
public:
    static uint32_t hashOf(std::string_view key) {
        const size_t h = std::hash<std::string_view>{}(key);
        return static_cast<uint32_t>(h ^ (h >> 32));
    }
    // The entry whose key is `key` (`keyOf(id)` gives an entry's key).
    template <class KeyOf>
    std::optional<uint32_t> find(std::string_view key, uint32_t hash, KeyOf keyOf) const {
        if (slots_.empty()) return std::nullopt;
        for (size_t i = hash & mask();; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.id1 == 0) return std::nullopt;
            if (s.hash == hash && keyOf(s.id1 - 1) == key) return s.id1 - 1;
        }
    }
    // `id`'s key is not in the table yet.
    void insert(uint32_t id, uint32_t hash) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        size_t i = hash & mask();
        while (slots_[i].id1 != 0) i = (i + 1) & mask();
        slots_[i] = {id + 1, hash};
        ++used_;
    }
    // The slot of `id` (its key's hash `hash`) given to `other`, of the same key.
    void replace(uint32_t id, uint32_t hash, uint32_t other) {
        if (const size_t at = slotOf(id, hash); at != kNowhere) slots_[at].id1 = other + 1;
    }
    void erase(uint32_t id, uint32_t hash) {
        size_t hole = slotOf(id, hash);
        if (hole == kNowhere) return;
        slots_[hole] = {};
        --used_;
        for (size_t j = (hole + 1) & mask(); slots_[j].id1 != 0; j = (j + 1) & mask()) {
            // Slot j stays unless its home is not cyclically within (hole, j].
            const size_t home = slots_[j].hash & mask();
            if (((j - home) & mask()) < ((j - hole) & mask())) continue;
            slots_[hole] = slots_[j];
            slots_[j] = {};
            hole = j;
        }
    }
    void reserve(size_t n) {
        while (n * 2 > slots_.size()) grow();
    }

private:
    struct Slot {
        uint32_t id1 = 0;  // the entry's number + 1; 0: free
        uint32_t hash = 0;
    };
    size_t mask() const { return slots_.size() - 1; }
    static constexpr size_t kNowhere = SIZE_MAX;
    // Within the run of slots from the hash's own: an entry is never past a
    // free slot.
    size_t slotOf(uint32_t id, uint32_t hash) const {
        if (slots_.empty()) return kNowhere;
        for (size_t i = hash & mask(); slots_[i].id1 != 0; i = (i + 1) & mask())
            if (slots_[i].id1 == id + 1) return i;
        return kNowhere;
    }
    void grow() {
        std::vector<Slot> old(std::max<size_t>(16, slots_.size() * 2));
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.id1 == 0) continue;
            size_t i = s.hash & mask();
            while (slots_[i].id1 != 0) i = (i + 1) & mask();
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

constexpr uint32_t kNone = UINT32_MAX;

// A folder's names. Each entry is kept once, in `entries`; the tables find
// it by host name, by upper-case name and by short name. Several host
// entries can share an upper-case name or a short name only when they were
// made from outside; the table then finds the first in byte order of the
// host names and it leads to the others, in that order.
struct FolderNames {
    Stamp stamp;
    // The layer changed the folder (made or removed an entry) since `stamp`
    // was taken, and did not look at the folder again: its times moved, to
    // at most `ownUntil` (the host's clock read right after the last such
    // change; the host dates a change from that clock, or from a coarser
    // one behind it). The next look takes a folder whose times are no later
    // than that, and whose identity is the same, as holding these changes
    // alone, as a look right after each change would have; a later time is
    // a change from outside, and the folder is read again.
    bool ownChanges = false;
    struct timespec ownUntil {};
    uint64_t used = 0;  // when last looked into (see kKeptFolders)
    struct Entry {
        std::string host;
        std::string upper;  // in CP1252, upper-cased
        std::string shortName;
        uint32_t nextUpper = kNone;  // the next host of the same upper-case name
        uint32_t nextShort = kNone;  // the next host of the same short name
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> freeIds;  // numbers of entries removed, to be given again
    IdTable byHost, byUpper, byShort;
    std::vector<std::string> unfixed;       // numbered here, not yet stored
    std::map<std::string, unsigned> hints;  // see nextFreeShortName
    // To be read again before its next use: the numbers of the entries put
    // there from outside follow the others (see remove).
    bool stale = false;

    // The layer has just changed the folder (see ownChanges).
    void changedHere() {
        ownChanges = true;
        ::clock_gettime(CLOCK_REALTIME, &ownUntil);
    }
    // Whether the folder, now as `now`, is as the index knows it.
    bool current(const Stamp& now) {
        if (now == stamp) {
            ownChanges = false;
            return true;
        }
        if (!ownChanges || now.dev != stamp.dev || now.ino != stamp.ino || !notAfter(now.mtime, ownUntil) ||
            !notAfter(now.ctime, ownUntil))
            return false;
        stamp = now;
        ownChanges = false;
        return true;
    }

    std::optional<uint32_t> findHost(std::string_view host) const {
        return byHost.find(host, IdTable::hashOf(host),
                           [&](uint32_t id) -> std::string_view { return entries[id].host; });
    }
    std::optional<uint32_t> firstByUpper(std::string_view upper) const {
        return byUpper.find(upper, IdTable::hashOf(upper),
                            [&](uint32_t id) -> std::string_view { return entries[id].upper; });
    }
    std::optional<uint32_t> firstByShort(std::string_view shortName) const {
        return byShort.find(shortName, IdTable::hashOf(shortName),
                            [&](uint32_t id) -> std::string_view { return entries[id].shortName; });
    }

    void add(const std::string& host, const std::string& shortName) {
        add(host, upperAscii(utf8ToCp1252(host)), shortName);
    }
    // `host` is not there yet. `upper`: the host name in CP1252,
    // upper-cased. Short names are upper case already.
    void add(const std::string& host, std::string upper, const std::string& shortName) {
        uint32_t id;
        if (freeIds.empty()) {
            id = static_cast<uint32_t>(entries.size());
            entries.emplace_back();
        } else {
            id = freeIds.back();
            freeIds.pop_back();
        }
        Entry& e = entries[id];
        e.host = host;
        e.upper = std::move(upper);
        e.shortName = shortName;
        byHost.insert(id, IdTable::hashOf(e.host));
        link(byUpper, firstByUpper(e.upper), IdTable::hashOf(e.upper), id, &Entry::nextUpper);
        link(byShort, firstByShort(e.shortName), IdTable::hashOf(e.shortName), id, &Entry::nextShort);
    }
    void remove(const std::string& host) {
        const auto found = findHost(host);
        if (!found) return;
        const uint32_t id = *found;
        Entry& e = entries[id];
        unlink(byUpper, firstByUpper(e.upper), IdTable::hashOf(e.upper), id, &Entry::nextUpper);
        // Another entry may hold the same short name (stored from outside).
        unlink(byShort, firstByShort(e.shortName), IdTable::hashOf(e.shortName), id, &Entry::nextShort);
        const bool held = firstByShort(e.shortName).has_value();
        // A numbered name come free may move the numbers of the entries
        // put there from outside.
        bool freedNumber = false;
        if (!held) {
            releaseShortName(e.shortName, hints);  // its number may serve again
            freedNumber = e.shortName.find('~') != std::string::npos;
        }
        std::erase(unfixed, host);
        if (freedNumber && !unfixed.empty()) stale = true;
        byHost.erase(id, IdTable::hashOf(e.host));
        e = Entry{};
        freeIds.push_back(id);
    }

private:
    // `id` into the list of entries of its key, in host order; `head`: the
    // list's first, when there is one.
    void link(IdTable& table, std::optional<uint32_t> head, uint32_t hash, uint32_t id, uint32_t Entry::*next) {
        if (!head) {
            table.insert(id, hash);
            return;
        }
        const std::string& host = entries[id].host;
        if (host < entries[*head].host) {
            entries[id].*next = *head;
            table.replace(*head, hash, id);
            return;
        }
        uint32_t at = *head;
        while (entries[at].*next != kNone && entries[entries[at].*next].host < host) at = entries[at].*next;
        entries[id].*next = entries[at].*next;
        entries[at].*next = id;
    }
    void unlink(IdTable& table, std::optional<uint32_t> first, uint32_t hash, uint32_t id, uint32_t Entry::*next) {
        if (!first) return;  // never: each entry is in the lists of its keys
        const uint32_t head = *first;
        if (head == id) {
            if (entries[id].*next == kNone)
                table.erase(id, hash);
            else
                table.replace(id, hash, entries[id].*next);
            return;
        }
        uint32_t at = head;
        while (entries[at].*next != id && entries[at].*next != kNone) at = entries[at].*next;
        if (entries[at].*next == id) entries[at].*next = entries[id].*next;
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

// `dir`: the folder held open, whose entries are read (-1: by its path).
std::unique_ptr<FolderNames> build(const fs::path& folder, const Stamp& stamp, const std::string* skip, int dir) {
    auto f = std::make_unique<FolderNames>();
    f->stamp = stamp;
    ShortNameSet taken;
    std::vector<std::string> unfixed;
    std::vector<std::string> names;
    if (dir >= 0) {
        const platform::host::Fd listed(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        if (listed)
            platform::host::forEachEntry(listed.get(), [&](const char* name, unsigned char) {
                names.emplace_back(name);
                return true;
            });
    } else {
        names = listNames(folder);
    }
    f->entries.reserve(names.size());
    for (IdTable* t : {&f->byHost, &f->byUpper, &f->byShort}) t->reserve(names.size());
    for (const auto& [host, shortName] : shortNamesOf(folder, names, skip, taken, &unfixed)) f->add(host, shortName);
    f->unfixed = std::move(unfixed);
    return f;
}

// The folder's names, read again when it changed since; nullptr when the
// folder is not there. `skip`: an entry just made, to be added by the caller.
// `folder`: its host path.
// `now`: the folder's stat, just taken by the caller; `dir`: the folder
// held open, read when the names are read again.
FolderNames* lookup(const std::string& folder, const std::string* skip = nullptr, const struct stat* now = nullptr,
                    int dir = -1) {
    const auto stamp =
        now ? (S_ISDIR(now->st_mode) ? std::optional<Stamp>(stampFrom(*now)) : std::nullopt) : stampOf(folder);
    auto it = g_index.folders.find(folder);
    if (!stamp) {
        if (it != g_index.folders.end()) g_index.folders.erase(it);
        return nullptr;
    }
    if (it != g_index.folders.end() && !it->second->stale && it->second->current(*stamp)) {
        it->second->used = ++g_tick;
        return it->second.get();
    }
    auto fresh = build(fs::path(folder), *stamp, skip, dir);
    FolderNames* out = fresh.get();
    out->used = ++g_tick;
    g_index.folders[folder] = std::move(fresh);
    dropLeastUsed();
    return out;
}

}  // namespace

std::optional<std::string> indexedMatch(const std::string& folder, const std::string& cpName, const struct stat* now,
                                        int dir) {
    if (!active()) return std::nullopt;
    FolderNames* f = lookup(folder, nullptr, now, dir);
    if (!f) return std::nullopt;  // not a folder: the caller finds nothing there either
    const auto id = f->firstByUpper(upperAscii(cpName));
    return id ? f->entries[*id].host : std::string();
}

bool indexedNone(const std::string& folder, const std::string& cpName, const struct stat& now) {
    if (!active() || !S_ISDIR(now.st_mode)) return false;
    const auto it = g_index.folders.find(folder);
    if (it == g_index.folders.end() || it->second->stale || !it->second->current(stampFrom(now))) return false;
    FolderNames& f = *it->second;
    f.used = ++g_tick;
    const std::string upper = upperAscii(cpName);
    if (f.firstByUpper(upper)) return false;
    return cpName.find('~') == std::string::npos || !f.firstByShort(upper);
}

std::optional<std::string> indexedShortName(const fs::path& folder, const std::string& hostName) {
    if (!active()) return std::nullopt;
    FolderNames* f = lookup(folder.native());
    if (!f) return std::nullopt;
    const auto id = f->findHost(hostName);
    if (!id) return std::nullopt;
    return f->entries[*id].shortName;
}

std::optional<std::string> indexedShortMatch(const std::string& folder, const std::string& cpName,
                                             const struct stat* now, int dir) {
    if (!active()) return std::nullopt;
    FolderNames* f = lookup(folder, nullptr, now, dir);
    if (!f) return std::string();
    const auto id = f->firstByShort(upperAscii(cpName));
    return id ? f->entries[*id].host : std::string();
}

std::optional<bool> indexedNamesake(const std::string& folder, const std::string& hostName, const struct stat* now,
                                    int dir) {
    if (!active()) return std::nullopt;
    FolderNames* f = lookup(folder, nullptr, now, dir);
    if (!f) return std::nullopt;
    for (auto id = f->firstByUpper(upperAscii(utf8ToCp1252(hostName))).value_or(kNone); id != kNone;
         id = f->entries[id].nextUpper)
        if (f->entries[id].host != hostName) return true;
    return false;
}

bool indexAdd(const std::string& folder, const std::string& hostName, int fd, int dir) {
    if (!active()) return false;
    auto it = g_index.folders.find(folder);
    FolderNames* f = nullptr;
    if (it != g_index.folders.end() && !it->second->stale) {
        // The new entry moved the folder's time: that change is this one
        // (told at the folder's next look, see ownChanges).
        f = it->second.get();
        f->remove(hostName);
        f->changedHere();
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
    for (const auto& name : f->unfixed)
        storeShortName(fs::path(folder) / name, f->entries[f->findHost(name).value()].shortName, -1, dir);
    f->unfixed.clear();
    if (own) {
        f->add(hostName, upperAscii(cp), *own);
        return true;
    }
    const std::string mine = nextFreeShortName(
        cp, [f](const std::string& s) { return f->firstByShort(s).has_value(); }, &f->hints);
    storeShortName(fd >= 0 ? fs::path() : fs::path(folder) / hostName, mine, fd, dir);
    f->add(hostName, upperAscii(cp), mine);
    return true;
}

void indexRemove(const std::string& folder, const std::string& hostName) {
    if (!active()) return;
    std::string entry = folder;
    indexForget(appendName(entry, hostName));
    auto it = g_index.folders.find(folder);
    if (it == g_index.folders.end()) return;
    it->second->remove(hostName);
    it->second->changedHere();
}

void indexRemoveAt(const std::string& host) {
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

KnownFolder* knownFolder(const std::string& key) {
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
