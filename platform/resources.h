// The program's TEXT resources. A build carries the site values RNE, ECOLE,
// VILLE and CODE (CMake options TVM_RNE, TVM_ECOLE, TVM_VILLE, TVM_CODE),
// embedded as raw CP1252 bytes.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tvm::platform {

// FindResource/LoadResource/LockResource for type "TEXT": the resource's bytes
// (which may hold NULs), or nothing when the program has no such resource.
std::optional<std::string> FindTextResource(const std::string& name);

// Replaces the program's resources for the lifetime of the object (tests).
class ScopedResources {
public:
    explicit ScopedResources(std::map<std::string, std::string> resources);
    ~ScopedResources();
    ScopedResources(const ScopedResources&) = delete;
    ScopedResources& operator=(const ScopedResources&) = delete;
};

namespace detail {
// The table made at configure time from the build options, whatever a
// ScopedResources says.
const std::map<std::string, std::string>& builtTextResources();
}  // namespace detail

}  // namespace tvm::platform
