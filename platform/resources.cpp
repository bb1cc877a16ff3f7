#include "platform/resources.h"

#include <optional>
#include <vector>

#include "platform/text.h"

namespace tvm::platform {

namespace {

// The table of the innermost ScopedResources, if any.
std::optional<std::map<std::string, std::string>>& overridden() {
    static std::optional<std::map<std::string, std::string>> table;
    return table;
}

// Saved tables of the enclosing ScopedResources, restored in turn.
std::vector<std::optional<std::map<std::string, std::string>>>& saved() {
    static std::vector<std::optional<std::map<std::string, std::string>>> stack;
    return stack;
}

}  // namespace

std::optional<std::string> FindTextResource(const std::string& name) {
    const auto& table = overridden() ? *overridden() : detail::builtTextResources();
    // Resource names are found without regard to case, as FindResource does.
    for (const auto& [n, bytes] : table)
        if (equalsNoCase(n, name)) return bytes;
    return std::nullopt;
}

ScopedResources::ScopedResources(std::map<std::string, std::string> resources) {
    saved().push_back(std::move(overridden()));
    overridden() = std::move(resources);
}

ScopedResources::~ScopedResources() {
    overridden() = std::move(saved().back());
    saved().pop_back();
}

}  // namespace tvm::platform
