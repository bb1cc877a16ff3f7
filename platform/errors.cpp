/*
 * Builds the French message texts of the error classes, writing accented letters as single CP1252
 * bytes through hex escapes.
 */
#include "platform/errors.h"

namespace tvm {

ConvertError ConvertError::notAnInteger(const std::string& value) {
    return ConvertError("'" + value + "' n'est pas une valeur enti\xE8re correcte");
}

// The code is also kept as a number, so FileAt::openOrCreate can test for ERROR_FILE_NOT_FOUND
// without parsing the text.
InOutError::InOutError(uint32_t code) : TvmError("Erreur E/S " + std::to_string(code)), code_(code) {}

FileOpenError FileOpenError::forPath(const std::string& path) {
    return FileOpenError("Impossible d'ouvrir le fichier " + path);
}

// The literal breaks after \xE9 because a hex escape swallows following hex digits: joined, it
// would read \xE9e.
FileCreateError FileCreateError::forPath(const std::string& path) {
    return FileCreateError(
        "Impossible de cr\xE9"
        "er le fichier " +
        path);
}

RegistryError RegistryError::writeFailed(const std::string& valueName) {
    return RegistryError(
        "Echec \xE0 la d\xE9"
        "finition des donn\xE9"
        "es pour '" +
        valueName + "'");
}

RegistryError RegistryError::wrongType(const std::string& valueName) {
    return RegistryError(
        "Type de donn\xE9"
        "es incorrect pour '" +
        valueName + "'");
}

}  // namespace tvm
