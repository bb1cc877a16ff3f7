#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/errors.h"
#include "platform/host_io.h"
#include "platform/journal.h"
#include "platform/session.h"
#include "platform/text.h"

namespace tvm::platform {

namespace {

const char kRoot[] = "HKEY_LOCAL_MACHINE";

// "\SOFTWARE\x\" -> "SOFTWARE\x"; nothing for a path with an empty component
// or a byte the REGEDIT4 file cannot hold in a key line.
std::optional<std::string> normalizeKey(const std::string& key) {
    std::string k = key;
    if (!k.empty() && k.front() == '\\') k.erase(0, 1);
    if (!k.empty() && k.back() == '\\') k.pop_back();
    if (k.find("\\\\") != std::string::npos) return std::nullopt;
    if (!k.empty() && (k.front() == '\\' || k.back() == '\\')) return std::nullopt;
    if (k.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return std::nullopt;
    return k;
}

bool startsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && equalsNoCase(std::string_view(s).substr(0, prefix.size()), prefix);
}

// Parents sort before their children and siblings by name without case, the
// way regedit lists a branch.
unsigned char keyByte(char c) {
    if (c == '\\') return 0;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return static_cast<unsigned char>(c);
}

bool keyLess(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = keyByte(a[i]), cb = keyByte(b[i]);
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

WorldError malformed(size_t line, const std::string& why) {
    return WorldError("Fichier de registre incorrect, ligne " + std::to_string(line) + " : " + why);
}

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

const char kHex[] = "0123456789abcdef";

// Long hex data is continued on the next line as regedit does.
std::string hexData(const std::string& prefix, const std::string& bytes) {
    std::string out = prefix;
    size_t lineStart = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        out += kHex[b >> 4];
        out += kHex[b & 15];
        if (i + 1 < bytes.size()) {
            out += ',';
            if (out.size() - lineStart >= 76) {
                out += "\\\r\n  ";
                lineStart = out.size() - 2;
            }
        }
    }
    return out;
}

std::string dataText(const RegValue& v) {
    switch (v.type) {
        case RegType::Sz:
            // A string with a line break or a NUL cannot be written quoted.
            if (v.data.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return quote(v.data);
            return hexData("hex(1):", v.data + '\0');
        case RegType::ExpandSz: return hexData("hex(2):", v.data + '\0');
        case RegType::Dword:
            if (v.data.size() == 4) {
                char buf[16];
                uint32_t n = 0;
                for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
                std::snprintf(buf, sizeof buf, "dword:%08x", n);
                return buf;
            }
            return hexData("hex(4):", v.data);
        case RegType::Binary: return hexData("hex:", v.data);
        case RegType::None: break;
    }
    return hexData("hex(0):", v.data);
}

// Reads a quoted text at s[pos] (the opening quote), undoing \\ and \".
// Another backslash stays as it is, as regedit itself accepts it.
std::string unquote(const std::string& s, size_t& pos, size_t line) {
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[++i];
        } else if (c == '"') {
            pos = i + 1;
            return out;
        } else {
            out += c;
        }
    }
    throw malformed(line, "guillemet manquant");
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string parseHexBytes(const std::string& s, size_t line) {
    std::string out;
    size_t i = 0;
    auto skipBlank = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    };
    skipBlank();
    if (i == s.size()) return out;
    for (;;) {
        skipBlank();
        int v = 0, digits = 0;
        while (i < s.size() && hexDigit(s[i]) >= 0 && digits < 2) {
            v = v * 16 + hexDigit(s[i++]);
            ++digits;
        }
        if (digits == 0) throw malformed(line, "octet incorrect");
        out += static_cast<char>(v);
        skipBlank();
        if (i == s.size()) return out;
        if (s[i] != ',') throw malformed(line, "octet incorrect");
        ++i;
        skipBlank();
        if (i == s.size()) return out;  // regedit tolerates a trailing comma
    }
}

RegValue parseData(const std::string& d, size_t line) {
    if (!d.empty() && d[0] == '"') {
        size_t pos = 0;
        std::string text = unquote(d, pos, line);
        if (pos != d.size()) throw malformed(line, "texte en trop");
        return RegValue::string(std::move(text));
    }
    if (startsWithNoCase(d, "dword:")) {
        std::string digits = d.substr(6);
        if (digits.empty() || digits.size() > 8) throw malformed(line, "dword incorrect");
        uint32_t n = 0;
        for (char c : digits) {
            if (hexDigit(c) < 0) throw malformed(line, "dword incorrect");
            n = n * 16 + static_cast<uint32_t>(hexDigit(c));
        }
        return RegValue::dword(n);
    }
    if (startsWithNoCase(d, "hex:")) return RegValue::binary(parseHexBytes(d.substr(4), line));
    if (startsWithNoCase(d, "hex(")) {
        size_t close = d.find("):");
        if (close == std::string::npos || close == 4 || close > 12) throw malformed(line, "type incorrect");
        uint32_t type = 0;
        for (size_t i = 4; i < close; ++i) {
            if (hexDigit(d[i]) < 0) throw malformed(line, "type incorrect");
            type = type * 16 + static_cast<uint32_t>(hexDigit(d[i]));
        }
        if (type > 4) throw malformed(line, "type non pris en charge");
        RegValue v{static_cast<RegType>(type), parseHexBytes(d.substr(close + 2), line)};
        // Strings are stored with their terminating NUL.
        if ((v.type == RegType::Sz || v.type == RegType::ExpandSz) && !v.data.empty() && v.data.back() == '\0')
            v.data.pop_back();
        return v;
    }
    throw malformed(line, "valeur incorrecte");
}

// The text of a registry file; empty (and `exists` false) when there is none.
std::string readWholeFile(const std::filesystem::path& root, const std::filesystem::path& p, bool& exists) {
    std::string out;
    exists = host::readWorldFile(root, p, kMaxRegistryBytes, utf8ToCp1252(p.string()), out);
    return out;
}

// Data of a value as the journal shows it.
std::string journalData(const RegValue& v) {
    if (v.type == RegType::Sz) return v.data;
    std::string t = dataText(v);
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    std::string out;
    for (char c : t)
        if (c != '\n' && c != '\\' && c != ' ') out += c;
    return out;
}

}  // namespace

RegValue RegValue::dword(uint32_t v) {
    std::string d(4, '\0');
    for (int i = 0; i < 4; ++i) d[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return {RegType::Dword, d};
}

// ---------------------------------------------------------------- hive

RegistryHive RegistryHive::parse(const std::string& text) {
    RegistryHive h;
    std::vector<std::string> lines;
    {
        size_t start = 0;
        while (start <= text.size()) {
            size_t nl = text.find('\n', start);
            std::string l = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.pop_back();
            lines.push_back(std::move(l));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    if (text.empty()) return h;  // an empty file is an empty hive
    if (lines[0] != "REGEDIT4") throw malformed(1, "en-t\xEAte REGEDIT4 absent");

    std::optional<std::string> key;
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t lineNo = i + 1;
        std::string l = lines[i];
        if (l.empty() || l[0] == ';') continue;
        if (l[0] == '[') {
            if (l.back() != ']') throw malformed(lineNo, "cl\xE9 incorrecte");
            std::string path = l.substr(1, l.size() - 2);
            if (!startsWithNoCase(path, kRoot) || (path.size() > sizeof kRoot - 1 && path[sizeof kRoot - 1] != '\\'))
                throw malformed(lineNo, "cl\xE9 hors de HKEY_LOCAL_MACHINE");
            auto k = normalizeKey(path.substr(sizeof kRoot - 1));
            if (!k) throw malformed(lineNo, "cl\xE9 incorrecte");
            h.createKey(*k);
            key = h.find(*k)->name;
            continue;
        }
        if (!key) throw malformed(lineNo, "valeur hors d'une cl\xE9");
        std::string name;
        size_t pos;
        if (l[0] == '@') {
            pos = 1;
        } else if (l[0] == '"') {
            pos = 0;
            name = unquote(l, pos, lineNo);
        } else {
            throw malformed(lineNo, "ligne incorrecte");
        }
        while (pos < l.size() && (l[pos] == ' ' || l[pos] == '\t')) ++pos;
        if (pos >= l.size() || l[pos] != '=') throw malformed(lineNo, "'=' manquant");
        ++pos;
        while (pos < l.size() && (l[pos] == ' ' || l[pos] == '\t')) ++pos;
        std::string data = l.substr(pos);
        // Hex data may go on over lines ending with a backslash.
        if (!data.empty() && data[0] != '"') {
            while (!data.empty() && data.back() == '\\' && i + 1 < lines.size()) {
                data.pop_back();
                std::string next = lines[++i];
                size_t b = next.find_first_not_of(" \t");
                data += b == std::string::npos ? "" : next.substr(b);
            }
        }
        h.setValue(*key, name, parseData(data, lineNo));
    }
    return h;
}

std::string RegistryHive::serialize() const {
    std::string out = "REGEDIT4\r\n\r\n";
    for (const auto& [stored, k] : keys_) {
        if (k.name.empty() && k.values.empty()) continue;
        out += "[";
        out += kRoot;
        if (!k.name.empty()) out += "\\" + k.name;
        out += "]\r\n";
        for (const auto& [name, v] : k.values) {
            out += name.empty() ? std::string("@") : quote(name);
            out += "=" + dataText(v) + "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

RegistryHive::Key* RegistryHive::find(const std::string& key) {
    return const_cast<Key*>(static_cast<const RegistryHive*>(this)->find(key));
}

bool RegistryHive::KeyOrder::operator()(const std::string& a, const std::string& b) const { return keyLess(a, b); }

const RegistryHive::Key* RegistryHive::find(const std::string& key) const {
    auto k = normalizeKey(key);
    if (!k) return nullptr;
    const auto it = keys_.find(*k);
    return it == keys_.end() ? nullptr : &it->second;
}

bool RegistryHive::keyExists(const std::string& key) const {
    auto k = normalizeKey(key);
    return k && (k->empty() || find(*k) != nullptr);
}

void RegistryHive::createKey(const std::string& key) {
    auto k = normalizeKey(key);
    if (!k) return;
    std::string parent;  // stored name of the deepest existing ancestor
    size_t start = 0;
    for (;;) {
        size_t sep = k->find('\\', start);
        std::string prefix = k->substr(0, sep);
        std::string component = k->substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        if (const Key* existing = find(prefix)) {
            parent = existing->name;
        } else {
            Key nk;
            nk.name = parent.empty() ? component : parent + "\\" + component;
            parent = nk.name;
            std::string stored = nk.name;
            keys_.emplace(std::move(stored), std::move(nk));
        }
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
}

bool RegistryHive::deleteKey(const std::string& key) {
    auto k = normalizeKey(key);
    if (!k || k->empty() || !find(*k)) return false;
    const std::string prefix = *k + "\\";
    std::erase_if(keys_, [&](const auto& x) {
        return equalsNoCase(x.second.name, *k) || startsWithNoCase(x.second.name, prefix);
    });
    return true;
}

std::vector<std::string> RegistryHive::subKeys(const std::string& key) const {
    std::vector<std::string> out;
    auto k = normalizeKey(key);
    if (!k) return out;
    const std::string prefix = k->empty() ? std::string() : *k + "\\";
    for (const auto& [stored, x] : keys_) {
        if (x.name.empty() || !startsWithNoCase(x.name, prefix)) continue;
        std::string rest = x.name.substr(prefix.size());
        if (!rest.empty() && rest.find('\\') == std::string::npos) out.push_back(rest);
    }
    return out;
}

std::vector<std::string> RegistryHive::valueNames(const std::string& key) const {
    std::vector<std::string> out;
    if (const Key* k = find(key))
        for (const auto& v : k->values) out.push_back(v.first);
    return out;
}

std::optional<RegValue> RegistryHive::value(const std::string& key, const std::string& name) const {
    if (const Key* k = find(key)) {
        const auto it = k->at.find(upperAscii(name));
        if (it != k->at.end()) return k->values[it->second].second;
    }
    return std::nullopt;
}

void RegistryHive::setValue(const std::string& key, const std::string& name, RegValue v) {
    Key* k = find(key);
    if (!k) {
        createKey(key);
        k = find(key);
    }
    if (!k) return;  // unusable key path
    const auto [it, added] = k->at.emplace(upperAscii(name), k->values.size());
    if (!added) {
        k->values[it->second].second = std::move(v);
        return;
    }
    k->values.emplace_back(name, std::move(v));
}

bool RegistryHive::deleteValue(const std::string& key, const std::string& name) {
    Key* k = find(key);
    if (!k) return false;
    auto it =
        std::find_if(k->values.begin(), k->values.end(), [&](const auto& x) { return equalsNoCase(x.first, name); });
    if (it == k->values.end()) return false;
    k->values.erase(it);
    k->at.clear();
    for (size_t i = 0; i < k->values.size(); ++i) k->at.emplace(upperAscii(k->values[i].first), i);
    return true;
}

// ---------------------------------------------------------------- file

RegistryFile::RegistryFile(std::filesystem::path file, std::filesystem::path root)
    : file_(std::move(file)), root_(std::move(root)) {
    if (root_.empty()) root_ = file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
}

RegistryHive RegistryFile::load() const {
    // Every save replaces the file by a new one (rename), so the same inode,
    // size and change time mean the same content: the parse is kept for as
    // long as the file stays the one it was made from.
    struct stat now {};
    if (cached_ && ::stat(file_.c_str(), &now) == 0 && now.st_dev == cachedStat_.st_dev &&
        now.st_ino == cachedStat_.st_ino && now.st_size == cachedStat_.st_size &&
        now.st_mtim.tv_sec == cachedStat_.st_mtim.tv_sec && now.st_mtim.tv_nsec == cachedStat_.st_mtim.tv_nsec &&
        now.st_ctim.tv_sec == cachedStat_.st_ctim.tv_sec && now.st_ctim.tv_nsec == cachedStat_.st_ctim.tv_nsec)
        return *cached_;
    cached_.reset();
    bool exists = false;
    // Taken before the read: a file replaced in between only costs a re-read.
    struct stat opened {};
    const bool statted = ::stat(file_.c_str(), &opened) == 0;
    std::string text = readWholeFile(root_, file_, exists);
    try {
        RegistryHive hive = RegistryHive::parse(text);
        if (exists && statted) {
            cached_ = hive;
            cachedStat_ = opened;
        }
        return hive;
    } catch (const WorldError& e) {
        throw WorldError(file_.string() + " : " + e.text());
    }
}

bool RegistryFile::writable() const {
    struct stat st;
    if (::stat(file_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
        if (::access(file_.c_str(), W_OK) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    const std::filesystem::path dir = file_.has_parent_path() ? file_.parent_path() : ".";
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
    return ::access(dir.c_str(), W_OK) == 0;
}

bool RegistryFile::updateImpl(const std::function<void(RegistryHive&)>& change) {
    if (!writable()) return false;
    const std::filesystem::path dir = file_.has_parent_path() ? file_.parent_path() : ".";
    const std::string base = file_.filename().string();

    int err = 0;
    host::Fd lock = host::openBeneath(root_, file_.string() + ".lock", O_RDWR | O_CREAT, 0644, err);
    if (!lock) return false;
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) return false;

    // Temporary files only exist under the lock: any found now was left by a
    // writer that died before its rename.
    if (DIR* d = ::opendir(dir.c_str())) {
        const std::string tmpPrefix = base + ".tmp.";
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.compare(0, tmpPrefix.size(), tmpPrefix) == 0) ::unlink((dir / n).c_str());
        }
        ::closedir(d);
    }

    bool exists = false;
    const std::string before = readWholeFile(root_, file_, exists);
    RegistryHive hive;
    try {
        hive = RegistryHive::parse(before);
    } catch (const WorldError& e) {
        throw WorldError(file_.string() + " : " + e.text());
    }
    change(hive);
    const std::string after = hive.serialize();
    if (exists ? after == before : after == RegistryHive().serialize()) return true;

    mode_t mode = 0644;
    struct stat st;
    if (exists && ::stat(file_.c_str(), &st) == 0) mode = st.st_mode & 07777;

    return host::replaceFile(root_, file_, after, mode, err);
}

// ---------------------------------------------------------------- registry object

Registry::Registry()
    : file_(session().world().registryFile(session().computerName()), session().world().root()),
      computer_(session().computerName()) {}

Registry::Registry(std::filesystem::path registryFile) : file_(std::move(registryFile)) {}

Registry::~Registry() = default;

void Registry::log(const std::string& action, const std::string& detail) {
    if (!computer_.empty()) journal(computer_, action, detail);
}

bool Registry::change(const std::function<void(RegistryHive&)>& apply) { return file_.update(apply); }

bool Registry::KeyExists(const std::string& key) {
    auto k = normalizeKey(key);
    return k && file_.load().keyExists(*k);
}

bool Registry::OpenKey(const std::string& key, bool canCreate) {
    auto k = normalizeKey(key);
    if (!k || !file_.writable()) return false;
    if (!file_.load().keyExists(*k)) {
        if (!canCreate) return false;
        bool created = false;
        if (!change([&](RegistryHive& h) {
                created = !h.keyExists(*k);
                h.createKey(*k);
            }))
            return false;
        if (created) log("REGKEY", *k);
    }
    current_ = *k;
    open_ = true;
    writable_ = true;
    return true;
}

bool Registry::OpenKeyReadOnly(const std::string& key) {
    auto k = normalizeKey(key);
    if (!k || !file_.load().keyExists(*k)) return false;
    current_ = *k;
    open_ = true;
    writable_ = false;
    return true;
}

void Registry::CloseKey() {
    current_.clear();
    open_ = false;
    writable_ = false;
}

bool Registry::DeleteKey(const std::string& key) {
    auto k = normalizeKey(key);
    if (!k || k->empty()) return false;
    bool deleted = false;
    if (!change([&](RegistryHive& h) { deleted = h.deleteKey(*k); }) || !deleted) return false;
    log("REGDEL", *k);
    return true;
}

bool Registry::ValueExists(const std::string& name) { return open_ && file_.load().value(current_, name).has_value(); }

std::optional<RegType> Registry::GetDataType(const std::string& name) {
    if (!open_) return std::nullopt;
    auto v = file_.load().value(current_, name);
    if (!v) return std::nullopt;
    return v->type;
}

std::string Registry::ReadString(const std::string& name) {
    if (!open_) return {};
    auto v = file_.load().value(current_, name);
    if (!v) return {};
    if (v->type != RegType::Sz && v->type != RegType::ExpandSz) throw RegistryError::wrongType(name);
    // The string ends at its first NUL, as the API hands it over.
    return v->data.substr(0, v->data.find('\0'));
}

void Registry::WriteString(const std::string& name, const std::string& value) {
    WriteValue(name, RegValue::string(value));
}

void Registry::WriteValue(const std::string& name, const RegValue& value) {
    // A value name with a line break cannot be stored in the file.
    if (!open_ || !writable_ || name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw RegistryError::writeFailed(name);
    const std::string key = current_;
    if (!change([&](RegistryHive& h) { h.setValue(key, name, value); })) throw RegistryError::writeFailed(name);
    log("REGSET", (key.empty() ? std::string() : key + "\\") + (name.empty() ? std::string("@") : name) + "=" +
                      journalData(value));
}

std::vector<std::string> Registry::GetValueNames() {
    if (!open_) return {};
    return file_.load().valueNames(current_);
}

std::vector<std::string> Registry::GetKeyNames() {
    if (!open_) return {};
    return file_.load().subKeys(current_);
}

}  // namespace tvm::platform
