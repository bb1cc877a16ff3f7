/*
 * Looks up a string value and upper-cases it; the second function folds a missing value and a
 * thrown std::exception into the same empty string.
 */
#include "platform/registry_upper.h"

#include <exception>

#include "platform/registry.h"
#include "platform/text.h"

namespace tvm::platform {

std::optional<std::string> ReadUpperString(const std::string& key, const std::string& value) {
    Registry reg;
    // The value is looked up only after the key has opened.
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(value)) return std::nullopt;
    return upperAscii(reg.ReadString(value));
}

std::string UpperStringOrEmpty(const std::string& key, const std::string& value) {
    try {
        return ReadUpperString(key, value).value_or("");
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tvm::platform
