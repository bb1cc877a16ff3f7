// HKEY_LOCAL_MACHINE of a simulated computer, through the installer's small
// registry object: open a key, test and read its values, write strings,
// delete keys. The hive and its file are platform/world/hive.h and
// platform/world/hive_file.h.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/world/hive_file.h"

namespace tvm::platform {

// The installer's small registry object, on HKEY_LOCAL_MACHINE of the running
// computer (session().world().registryFile(...)), in the manner of TRegistry.
class Registry {
public:
    Registry();                                             // the running computer
    explicit Registry(std::filesystem::path registryFile);  // another hive (tools, tests)
    // The running computer's registry read once, for several values at the
    // cost of one look at the file: every read answers from the hive as the
    // file held it when the object was made (a file it cannot read throws
    // WorldError then). It changes nothing: OpenKey and DeleteKey fail, and
    // a write raises RegistryError::writeFailed.
    struct ReadOnce {};
    explicit Registry(ReadOnce);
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
    // A value of the open key where the hive holds it (nullptr when absent),
    // with the hive it is in unless that is the one held.
    struct Found {
        std::shared_ptr<const RegistryHive> hive;
        const RegValue* value = nullptr;
    };
    Found valueOfOpenKey(const std::string& name) const;
    std::shared_ptr<const RegistryHive> hive() const;  // the one held, or the file as it is now
    bool change(const std::function<void(RegistryHive&)>& apply);
    void log(const std::string& action, const std::string& detail);

    RegistryFile file_;
    std::shared_ptr<const RegistryHive> held_;  // read once; null: the file at each read
    RegistryHive::KeyView heldKey_;             // the open key in held_
    std::string computer_;                      // journal target; empty for a hive given by path
    std::string current_;
    bool open_ = false;
    bool writable_ = false;
};

}  // namespace tvm::platform
