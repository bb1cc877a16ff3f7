/*
 * Answers registry calls from a hive file, read afresh as needed, or from the one hive kept in
 * held_. The open key is a path in current_ with two flags, so without a held hive each value read
 * finds the key again. Changes go through change(), and a journal line follows only once that has
 * succeeded.
 */
#include "platform/registry.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/journal.h"
#include "platform/session.h"

namespace tvm::platform {

namespace {

// Data of a value as the journal shows it.
std::string journalData(const RegValue& v) {
    // Other types lose line breaks, backslashes and blanks, so data laid out over several lines
    // fits on one: "01,\", a break and "  02" become "01,02".
    if (v.type == RegType::Sz) return v.data;
    std::string t = RegistryHive::dataText(v);
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    std::string out;
    for (char c : t)
        if (c != '\n' && c != '\\' && c != ' ') out += c;
    return out;
}

}  // namespace

Registry::Registry()
    : file_(session().world().registryFile(session().computerName()), session().world().root()),
      computer_(session().computerName()) {}

Registry::Registry(std::filesystem::path registryFile) : file_(std::move(registryFile)) {}

Registry::Registry(ReadOnce) : Registry() { held_ = file_.read(); }

Registry::~Registry() = default;

void Registry::log(const std::string& action, const std::string& detail) {
    if (!computer_.empty()) journal(computer_, action, detail);
}

// With a held hive `apply` never runs, and callers see the same false as for a failed update.
bool Registry::change(const std::function<void(RegistryHive&)>& apply) { return !held_ && file_.update(apply); }

std::shared_ptr<const RegistryHive> Registry::hive() const { return held_ ? held_ : file_.read(); }

Registry::Found Registry::valueOfOpenKey(const std::string& name) const {
    if (!open_) return {};
    if (held_) return {nullptr, heldKey_.value(name)};
    // The value points into this hive, so Found carries the owning pointer too; a caller must keep
    // the Found while it uses the value.
    Found f{file_.read(), nullptr};
    f.value = f.hive->valueIn(current_, name);
    return f;
}

bool Registry::KeyExists(const std::string& key) {
    auto k = RegistryHive::normalizedKey(key);
    return k && hive()->keyExists(*k);
}

// State is set only at the end, so a failed open leaves the previously opened key in place.
bool Registry::OpenKey(const std::string& key, bool canCreate) {
    auto k = RegistryHive::normalizedKey(key);
    if (!k || held_ || !file_.writable()) return false;
    if (!file_.read()->keyExists(*k)) {
        if (!canCreate) return false;
        bool created = false;
        if (!change([&](RegistryHive& h) {
                // Tested again inside the update: if the key appeared since the read above, no
                // REGKEY line is written.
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
    auto k = RegistryHive::normalizedKey(key);
    if (!k) return false;
    if (!held_) {
        if (!file_.read()->keyExists(*k)) return false;
    } else if (RegistryHive::KeyView found = held_->keyView(*k)) {
        heldKey_ = found;
    } else {
        return false;
    }
    current_ = *k;
    open_ = true;
    writable_ = false;
    return true;
}

// held_ stays, so a read-once object can open another key afterwards.
void Registry::CloseKey() {
    current_.clear();
    heldKey_ = {};
    open_ = false;
    writable_ = false;
}

bool Registry::DeleteKey(const std::string& key) {
    auto k = RegistryHive::normalizedKey(key);
    // An empty path is the root, which is never deleted.
    if (!k || k->empty()) return false;
    bool deleted = false;
    // The update can succeed without finding the key, so both results must hold before REGDEL is
    // logged.
    if (!change([&](RegistryHive& h) { deleted = h.deleteKey(*k); }) || !deleted) return false;
    log("REGDEL", *k);
    return true;
}

bool Registry::ValueExists(const std::string& name) { return valueOfOpenKey(name).value != nullptr; }

std::optional<RegType> Registry::GetDataType(const std::string& name) {
    const Found f = valueOfOpenKey(name);
    if (!f.value) return std::nullopt;
    return f.value->type;
}

std::string Registry::ReadString(const std::string& name) {
    const Found f = valueOfOpenKey(name);
    const RegValue* v = f.value;
    if (!v) return {};
    if (v->type != RegType::Sz && v->type != RegType::ExpandSz) throw RegistryError::wrongType(name);
    // The string ends at its first NUL, as the API hands it over.
    return v->data.substr(0, v->data.find('\0'));
}

void Registry::WriteString(const std::string& name, const std::string& value) {
    WriteValue(name, RegValue::string(value));
}

// The explicit length 3 puts the NUL in the searched set; without it the literal would end before
// that character.
void Registry::WriteValue(const std::string& name, const RegValue& value) {
    // A value name with a line break cannot be stored in the file.
    if (!open_ || !writable_ || name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw RegistryError::writeFailed(name);
    const std::string key = current_;
    if (!change([&](RegistryHive& h) { h.setValue(key, name, value); })) throw RegistryError::writeFailed(name);
    // The unnamed value is shown as "@": key "A\B", an empty name and the string "x" give
    // "A\B\@=x". At the root the name stands without a path.
    log("REGSET", (key.empty() ? std::string() : key + "\\") + (name.empty() ? std::string("@") : name) + "=" +
                      journalData(value));
}

std::vector<std::string> Registry::GetValueNames() {
    if (!open_) return {};
    return hive()->valueNames(current_);
}

std::vector<std::string> Registry::GetKeyNames() {
    if (!open_) return {};
    return hive()->subKeys(current_);
}

}  // namespace tvm::platform
