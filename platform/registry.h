// HKEY_LOCAL_MACHINE of a simulated computer, through the installer's small
// registry object: open a key, test and read its values, write strings,
// delete keys. The hive and its file are platform/world/hive.h and
// platform/world/hive_file.h.
#pragma once

#include <filesystem>
#include <functional>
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
