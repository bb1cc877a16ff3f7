/*
 * Turns the program's TEXT resources into the school's values, each cut at its first NUL and then
 * at its first "#"; an exception during reading becomes a false result.
 */
#include "site/build_values.h"

#include <exception>

#include "platform/resources.h"

namespace tvm::site {

std::string ReadBuildValue(const std::string& resourceName) {
    const auto bytes = platform::FindTextResource(resourceName);
    if (!bytes) return {};
    // Without a NUL, find gives npos and substr keeps the whole text.
    std::string value = bytes->substr(0, bytes->find('\0'));
    // A value may be followed by "#" and anything else (padding of the resource).
    const auto hash = value.find('#');
    if (hash != std::string::npos) value.erase(hash);
    return value;
}

bool LectureRessources(BuildValues& values) {
    values = BuildValues{};
    try {
        values.RNE = ReadBuildValue("RNE");
        values.Ecole = ReadBuildValue("ECOLE");
        values.Ville = ReadBuildValue("VILLE");
        values.Code = ReadBuildValue("CODE");
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace tvm::site
