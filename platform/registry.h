// HKEY_LOCAL_MACHINE of a simulated computer, kept as one REGEDIT4 text file
// (CP1252, CR LF). Key paths and value names compare without regard to ASCII
// case; a leading backslash is ignored ("SOFTWARE\Microsoft" and
// "\SOFTWARE\MICROSOFT" name the same key). Values keep their type.
// Every change is saved atomically under a lock (temp file, fsync, rename),
// re-reading the file first, so two processes never lose each other's writes.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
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

// The on-disk hive of one computer. Each operation looks at the file again
// (see read()); each change runs under an exclusive lock: load, apply, save
// atomically.
class RegistryFile {
public:
    // The file, its lock and its temporary files are opened beneath `root`
    // (the world's root; by default the file's own folder): a link that
    // leads out is refused. The file must be a regular file of at most
    // kMaxRegistryBytes (world.h), or load() throws WorldError naming it.
    explicit RegistryFile(std::filesystem::path file, std::filesystem::path root = {});
    RegistryHive load() const;  // empty hive when the file does not exist
    // The same, shared with the later reads for as long as the file stays
    // the one it was read from (no copy of a large hive for each lookup).
    //
    // The parsed hive is shared by every RegistryFile of the process over
    // the same file and root, and reused while the file keeps its identity:
    // device, inode, size, modification and change times to the nanosecond.
    // Every save replaces the file and drops the shared hive, saved or not;
    // a change made by anyone else in place changes the change time. Host
    // time stamps can be coarser than the changes (a clock tick, or seconds
    // on some file systems): a hive read less than two seconds after its
    // file last changed is reused only when the file's bytes are still those
    // it was parsed from. A registry.reg that is a link is not cached. Safe
    // to call from several threads.
    std::shared_ptr<const RegistryHive> read() const;
    // Applies `change` to the freshly loaded hive and saves it; returns false
    // (nothing saved) when the file cannot be written, or when the changed
    // hive's text would pass kMaxRegistryBytes (it could not be read again).
    template <class F>
    bool update(F&& change) {
        return updateImpl([&](RegistryHive& h) { change(h); });
    }
    const std::filesystem::path& path() const { return file_; }
    // False when a change could not be saved: registry.reg or its folder
    // lacks owner write permission (checked by hand: we may run as root).
    bool writable() const;

private:
    bool updateImpl(const std::function<void(RegistryHive&)>& change);
    RegistryHive parseText(const std::string& text) const;  // WorldError names the file
    void forget() const;                                    // drops the shared hive of this file
    std::filesystem::path file_;
    std::filesystem::path root_;
};

// The installer's small registry object, on HKEY_LOCAL_MACHINE of the running
// computer (session().world().registryFile(...)), in the manner of TRegistry.
class Registry {
public:
    Registry();                                             // the running computer
    explicit Registry(std::filesystem::path registryFile);  // another hive (tools, tests)
    ~Registry();

    bool KeyExists(const std::string& key);
    bool OpenKey(const std::string& key,
                 bool canCreate);  // for writing; false when absent and !canCreate, or not writable
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool DeleteKey(const std::string& key);     // with subkeys; relative to the root
    bool ValueExists(const std::string& name);  // in the open key
    std::optional<RegType> GetDataType(const std::string& name);
    // Reads a REG_SZ or REG_EXPAND_SZ (taken as stored); another type raises
    // RegistryError::wrongType; a missing value gives "".
    std::string ReadString(const std::string& name);
    // Writes a REG_SZ; failure raises RegistryError::writeFailed (no key open,
    // key opened read-only, file not writable).
    void WriteString(const std::string& name, const std::string& value);
    void WriteValue(const std::string& name, const RegValue& value);  // typed write, same failure rule
    std::vector<std::string> GetValueNames();
    std::vector<std::string> GetKeyNames();
    const std::string& CurrentPath() const { return current_; }

private:
    bool change(const std::function<void(RegistryHive&)>& apply);
    void log(const std::string& action, const std::string& detail);

    RegistryFile file_;
    std::string computer_;  // journal target; empty for a hive given by path
    std::string current_;
    bool open_ = false;
    bool writable_ = false;
};

}  // namespace tvm::platform
