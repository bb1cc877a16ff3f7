#include "platform/world/hive.h"

#include <algorithm>
#include <cstdio>

#include "platform/errors.h"
#include "platform/text.h"

namespace tvm::platform {

namespace {

const char kRoot[] = "HKEY_LOCAL_MACHINE";

// A key path as normalizedKey() gives it, within the text given, so that a
// lookup needs no copy of it.
std::optional<std::string_view> normalizedView(std::string_view k) {
    if (!k.empty() && k.front() == '\\') k.remove_prefix(1);
    if (!k.empty() && k.back() == '\\') k.remove_suffix(1);
    if (!k.empty() && (k.front() == '\\' || k.back() == '\\')) return std::nullopt;
    // One pass for an empty component and a line break or NUL: every lookup
    // of a key or value comes through here.
    for (size_t i = 0; i < k.size(); ++i) {
        const char c = k[i];
        if (c == '\r' || c == '\n' || c == '\0' || (c == '\\' && i + 1 < k.size() && k[i + 1] == '\\'))
            return std::nullopt;
    }
    return k;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(std::string_view(s).substr(0, prefix.size()), prefix);
}

char upperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A stored upper-case name against a name as given, compared as its upper
// case would be without making it (bytes as unsigned char, as std::string).
int compareUpper(std::string_view stored, std::string_view name) {
    const size_t n = std::min(stored.size(), name.size());
    for (size_t i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(stored[i]);
        const auto b = static_cast<unsigned char>(upperChar(name[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    return stored.size() < name.size() ? -1 : stored.size() > name.size() ? 1 : 0;
}

// Calls f(name) for each component of a normalized key path, until f returns false.
template <class F>
bool forEachComponent(std::string_view key, F&& f) {
    if (key.empty()) return true;
    for (size_t start = 0;;) {
        const size_t sep = key.find('\\', start);
        if (!f(key.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start))) return false;
        if (sep == std::string_view::npos) return true;
        start = sep + 1;
    }
}

// Up to this many values a key's names are compared one by one.
constexpr size_t kUnindexedValues = 8;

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

// Reads a quoted text at s[pos] (the opening quote), undoing \\ and \".
// Another backslash stays as it is, as regedit itself accepts it.
std::string unquote(std::string_view s, size_t& pos, size_t line) {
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

std::string parseHexBytes(std::string_view s, size_t line) {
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

RegValue parseData(std::string_view d, size_t line) {
    if (!d.empty() && d[0] == '"') {
        size_t pos = 0;
        std::string text = unquote(d, pos, line);
        if (pos != d.size()) throw malformed(line, "texte en trop");
        return RegValue::string(std::move(text));
    }
    if (startsWithNoCase(d, "dword:")) {
        std::string_view digits = d.substr(6);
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
        const size_t close = d.find("):");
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

}  // namespace

RegValue RegValue::dword(uint32_t v) {
    std::string d(4, '\0');
    for (int i = 0; i < 4; ++i) d[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return {RegType::Dword, d};
}

std::optional<std::string> RegistryHive::normalizedKey(std::string_view key) {
    const auto k = normalizedView(key);
    if (!k) return std::nullopt;
    return std::string(*k);
}

std::string RegistryHive::dataText(const RegValue& v) {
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

RegistryHive RegistryHive::parse(const std::string& text) {
    RegistryHive h;
    if (text.empty()) return h;  // an empty file is an empty hive
    // The lines are read in place, without their line break and trailing blanks.
    size_t next = 0;
    size_t lineNo = 0;
    auto readLine = [&](std::string_view& line) {
        if (next > text.size()) return false;
        const size_t nl = text.find('\n', next);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        line = std::string_view(text).substr(next, end - next);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        next = nl == std::string::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        return true;
    };
    std::string_view l;
    readLine(l);
    if (l != "REGEDIT4") throw malformed(1, "en-t\xEAte REGEDIT4 absent");

    Key* key = nullptr;  // the key the values are in; map nodes stay where they are
    while (readLine(l)) {
        const size_t at = lineNo;
        if (l.empty() || l[0] == ';') continue;
        if (l[0] == '[') {
            if (l.back() != ']') throw malformed(at, "cl\xE9 incorrecte");
            const std::string_view path = l.substr(1, l.size() - 2);
            if (!startsWithNoCase(path, kRoot) || (path.size() > sizeof kRoot - 1 && path[sizeof kRoot - 1] != '\\'))
                throw malformed(at, "cl\xE9 hors de HKEY_LOCAL_MACHINE");
            auto k = normalizedKey(path.substr(sizeof kRoot - 1));
            if (!k) throw malformed(at, "cl\xE9 incorrecte");
            key = &h.makeKey(*k);
            continue;
        }
        if (!key) throw malformed(at, "valeur hors d'une cl\xE9");
        std::string name;
        size_t pos;
        if (l[0] == '@') {
            pos = 1;
        } else if (l[0] == '"') {
            pos = 0;
            name = unquote(l, pos, at);
        } else {
            throw malformed(at, "ligne incorrecte");
        }
        while (pos < l.size() && (l[pos] == ' ' || l[pos] == '\t')) ++pos;
        if (pos >= l.size() || l[pos] != '=') throw malformed(at, "'=' manquant");
        ++pos;
        while (pos < l.size() && (l[pos] == ' ' || l[pos] == '\t')) ++pos;
        std::string_view data = l.substr(pos);
        // Hex data may go on over lines ending with a backslash.
        std::string joined;
        if (!data.empty() && data[0] != '"' && data.back() == '\\') {
            joined = data;
            std::string_view more;
            while (!joined.empty() && joined.back() == '\\' && readLine(more)) {
                joined.pop_back();
                const size_t b = more.find_first_not_of(" \t");
                if (b != std::string_view::npos) joined += more.substr(b);
            }
            data = joined;
        }
        key->set(name, parseData(data, at));
    }
    return h;
}

bool RegistryHive::NameOrder::operator()(const std::string& stored, std::string_view name) const {
    return compareUpper(stored, name) < 0;
}
bool RegistryHive::NameOrder::operator()(std::string_view name, const std::string& stored) const {
    return compareUpper(stored, name) > 0;
}

std::string RegistryHive::serialize(size_t limit) const {
    std::string out = "REGEDIT4\r\n\r\n";
    // Parents before their children, siblings by name without case: a walk
    // of the tree in that order, the path of the key at hand kept in `path`.
    struct Step {
        const Key* key;
        std::map<std::string, uint32_t, NameOrder>::const_iterator next;
        size_t pathSize;  // of `path` once this key's name is in it
    };
    std::string path = kRoot;
    std::vector<Step> steps;
    auto enter = [&](const Key& k, bool isRoot) {
        if (!isRoot) (path += '\\') += k.name;
        steps.push_back({&k, k.children.begin(), path.size()});
        if (isRoot && k.values.empty()) return;
        out += '[';
        out += path;
        out += "]\r\n";
        for (const auto& [name, v] : k.values) {
            out += name.empty() ? std::string("@") : quote(name);
            out += '=';
            out += dataText(v);
            out += "\r\n";
        }
        out += "\r\n";
    };
    enter(keys_[0], true);
    while (!steps.empty() && out.size() <= limit) {
        Step& top = steps.back();
        if (top.next == top.key->children.end()) {
            steps.pop_back();
            if (!steps.empty()) path.resize(steps.back().pathSize);
            continue;
        }
        const Key& child = keys_[(top.next++)->second];
        enter(child, false);
    }
    return out;
}

std::optional<size_t> RegistryHive::Key::indexOf(const std::string& valueName) const {
    if (at.empty()) {
        for (size_t i = 0; i < values.size(); ++i)
            if (equalsNoCase(values[i].first, valueName)) return i;
        return std::nullopt;
    }
    const auto it = at.find(upperAscii(valueName));
    if (it == at.end()) return std::nullopt;
    return it->second;
}

void RegistryHive::Key::set(const std::string& valueName, RegValue v) {
    if (const auto i = indexOf(valueName)) {
        values[*i].second = std::move(v);
        return;
    }
    values.emplace_back(valueName, std::move(v));
    if (!at.empty())
        at.emplace(upperAscii(valueName), values.size() - 1);
    else if (values.size() > kUnindexedValues)
        reindex();
}

bool RegistryHive::Key::erase(const std::string& valueName) {
    const auto i = indexOf(valueName);
    if (!i) return false;
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(*i));
    reindex();
    return true;
}

void RegistryHive::Key::reindex() {
    at.clear();
    if (values.size() <= kUnindexedValues) return;
    for (size_t i = 0; i < values.size(); ++i) at.emplace(upperAscii(values[i].first), i);
}

RegistryHive::Key* RegistryHive::find(const std::string& key) {
    return const_cast<Key*>(static_cast<const RegistryHive*>(this)->find(key));
}

const RegistryHive::Key* RegistryHive::find(const std::string& key) const {
    const auto k = normalizedView(key);
    return k ? findNormalized(*k) : nullptr;
}

const RegistryHive::Key* RegistryHive::findNormalized(std::string_view key) const {
    const Key* at = &keys_[0];
    forEachComponent(key, [&](std::string_view name) {
        const auto it = at->children.find(name);
        at = it == at->children.end() ? nullptr : &keys_[it->second];
        return at != nullptr;
    });
    return at;
}

RegistryHive::Key& RegistryHive::makeKey(std::string_view key) {
    uint32_t at = 0;
    // The keys missing below the deepest one there are made with the case given.
    forEachComponent(key, [&](std::string_view name) {
        // Room first: the parent's map and the place found in it stay put.
        if (unused_.empty() && keys_.size() == keys_.capacity()) keys_.reserve(keys_.size() * 2);
        auto& children = keys_[at].children;
        auto it = children.lower_bound(name);
        if (it != children.end() && compareUpper(it->first, name) == 0) {
            at = it->second;
            return true;
        }
        uint32_t made;
        if (!unused_.empty()) {
            made = unused_.back();
            unused_.pop_back();
        } else {
            made = static_cast<uint32_t>(keys_.size());
            keys_.emplace_back();
        }
        keys_[made].name = name;
        std::string upper(name);
        for (char& c : upper) c = upperChar(c);
        children.emplace_hint(it, std::move(upper), made);
        at = made;
        return true;
    });
    return keys_[at];
}

bool RegistryHive::keyExists(const std::string& key) const { return static_cast<bool>(keyView(key)); }

void RegistryHive::createKey(const std::string& key) {
    if (auto k = normalizedView(key)) makeKey(*k);
}

bool RegistryHive::deleteKey(const std::string& key) {
    auto k = normalizedView(key);
    if (!k || k->empty()) return false;
    const size_t sep = k->rfind('\\');
    Key* parent = sep == std::string_view::npos ? &keys_[0] : const_cast<Key*>(findNormalized(k->substr(0, sep)));
    if (!parent) return false;
    const auto it = parent->children.find(k->substr(sep == std::string_view::npos ? 0 : sep + 1));
    if (it == parent->children.end()) return false;
    // The key and its subkeys, emptied one by one (no recursion, however deep).
    std::vector<uint32_t> todo{it->second};
    parent->children.erase(it);
    while (!todo.empty()) {
        const uint32_t i = todo.back();
        todo.pop_back();
        for (const auto& child : keys_[i].children) todo.push_back(child.second);
        keys_[i] = Key();
        unused_.push_back(i);
    }
    return true;
}

std::vector<std::string> RegistryHive::subKeys(const std::string& key) const {
    std::vector<std::string> out;
    const auto k = normalizedView(key);
    if (!k) return out;
    if (const Key* found = findNormalized(*k))
        for (const auto& child : found->children) out.push_back(keys_[child.second].name);
    return out;
}

std::vector<std::string> RegistryHive::valueNames(const std::string& key) const {
    std::vector<std::string> out;
    if (const Key* k = find(key))
        for (const auto& v : k->values) out.push_back(v.first);
    return out;
}

std::optional<RegValue> RegistryHive::value(const std::string& key, const std::string& name) const {
    if (const RegValue* v = valueIn(key, name)) return *v;
    return std::nullopt;
}

const RegValue* RegistryHive::valueIn(const std::string& key, const std::string& name) const {
    return keyView(key).value(name);
}

RegistryHive::KeyView RegistryHive::keyView(const std::string& key) const {
    const auto k = normalizedView(key);
    if (!k) return {};
    // The root always exists; it holds values only once some were set there.
    const Key* found = findNormalized(*k);
    return KeyView(k->empty() || found != nullptr, found);
}

const RegValue* RegistryHive::KeyView::value(const std::string& name) const {
    if (!key_) return nullptr;
    const auto i = key_->indexOf(name);
    return i ? &key_->values[*i].second : nullptr;
}

void RegistryHive::setValue(const std::string& key, const std::string& name, RegValue v) {
    auto k = normalizedKey(key);
    if (!k) return;  // unusable key path
    makeKey(*k).set(name, std::move(v));
}

bool RegistryHive::deleteValue(const std::string& key, const std::string& name) {
    Key* k = find(key);
    return k && k->erase(name);
}

}  // namespace tvm::platform
