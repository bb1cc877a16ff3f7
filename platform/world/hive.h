// HKEY_LOCAL_MACHINE of a simulated computer as a REGEDIT4 text (CP1252,
// CR LF) and as the tree of keys it is read into. Key paths and value names
// compare without regard to ASCII case; a leading backslash is ignored
// ("SOFTWARE\Microsoft" and "\SOFTWARE\MICROSOFT" name the same key). Values
// keep their type.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tvm::platform {

enum class RegType : uint32_t { None = 0, Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4 };

struct RegValue {
    RegType type = RegType::Sz;
    std::string data;  // Sz/ExpandSz: the text; Binary: raw bytes; Dword: 4 bytes little-endian
    static RegValue string(std::string s) { return {RegType::Sz, std::move(s)}; }
    static RegValue expandString(std::string s) { return {RegType::ExpandSz, std::move(s)}; }
    static RegValue dword(uint32_t v);
    static RegValue binary(std::string bytes) { return {RegType::Binary, std::move(bytes)}; }
    bool operator==(const RegValue&) const = default;
};

// An in-memory hive: keys under HKEY_LOCAL_MACHINE, relative paths without
// leading backslash ("SOFTWARE\Tavelmo"). Keys and values keep the case in
// which they were first created and the order in which they were added.
class RegistryHive {
public:
    static RegistryHive parse(const std::string& regedit4Text);  // throws WorldError on a malformed file
    // "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\...]\r\n...". Stops once the text
    // passes `limit` bytes: a text longer than `limit` is then cut short.
    std::string serialize(size_t limit = std::string::npos) const;

    // "\SOFTWARE\x\" -> "SOFTWARE\x", the form every key of the hive is
    // named by; nothing for a path with an empty component or a byte a key
    // line of the file cannot hold.
    static std::optional<std::string> normalizedKey(std::string_view key);
    // A value's data as its line of the file writes it ("dword:0000000a",
    // "hex:01,02"), long hex data continued over lines.
    static std::string dataText(const RegValue& v);

    bool keyExists(const std::string& key) const;
    void createKey(const std::string& key);                          // with its parents
    bool deleteKey(const std::string& key);                          // with its subkeys; false when absent
    std::vector<std::string> subKeys(const std::string& key) const;  // direct children, their own case
    std::vector<std::string> valueNames(const std::string& key) const;
    std::optional<RegValue> value(const std::string& key, const std::string& name) const;
    // The same value where the hive holds it, without a copy: valid while the
    // hive lives unchanged. nullptr when absent.
    const RegValue* valueIn(const std::string& key, const std::string& name) const;

    class KeyView;
    // A key found once for several values read from it: valid while the
    // hive lives unchanged. It tests as keyExists() answers for the path.
    KeyView keyView(const std::string& key) const;
    void setValue(const std::string& key, const std::string& name, RegValue v);  // creates the key
    bool deleteValue(const std::string& key, const std::string& name);

private:
    struct Key;

public:
    class KeyView {
    public:
        KeyView() = default;
        explicit operator bool() const { return exists_; }
        // As valueIn() on the key: nullptr when absent.
        const RegValue* value(const std::string& name) const;

    private:
        friend class RegistryHive;
        KeyView(bool exists, const Key* key) : exists_(exists), key_(key) {}
        bool exists_ = false;
        const Key* key_ = nullptr;  // null for a root that holds no values
    };

private:
    // A subkey's name as its parent finds it: ASCII letters in upper case,
    // so that byte order lists siblings without case, as regedit does.
    struct NameOrder {
        using is_transparent = void;
        bool operator()(const std::string& a, const std::string& b) const { return a < b; }
        bool operator()(const std::string& stored, std::string_view name) const;
        bool operator()(std::string_view name, const std::string& stored) const;
    };
    // Each key holds its own name and its children, never its whole path, so
    // the memory stays in step with the file's size however deep the keys go.
    struct Key {
        std::string name;                                      // its own, as created
        std::vector<std::pair<std::string, RegValue>> values;  // in order
        // Upper-case value name -> its place in values, kept once the key
        // holds more than a few values (fewer are compared one by one).
        std::unordered_map<std::string, size_t> at;
        std::map<std::string, uint32_t, NameOrder> children;  // -> place in keys_
        std::optional<size_t> indexOf(const std::string& valueName) const;
        void set(const std::string& valueName, RegValue v);
        bool erase(const std::string& valueName);
        void reindex();
    };
    std::vector<Key> keys_ = std::vector<Key>(1);  // [0]: the root
    std::vector<uint32_t> unused_;                 // places of deleted keys, taken again first
    Key* find(const std::string& key);
    const Key* find(const std::string& key) const;
    const Key* findNormalized(std::string_view key) const;
    Key& makeKey(std::string_view key);  // a normalized path, with its parents
};

}  // namespace tvm::platform
