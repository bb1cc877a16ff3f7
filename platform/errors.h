// The toolkit's errors: what the class library raises (a conversion, a file
// stream, the registry object, a world that cannot be read) is an exception,
// each carrying its text as a CP1252 byte string, shown as is in the standard
// error box. The Windows API calls of tvm::win do not throw: they return a
// bool (or a sentinel: INVALID_FILE_ATTRIBUTES, nullopt) and set the thread's
// last error (files.h). platform/README.md says which is which.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tvm {

class TvmError : public std::runtime_error {
public:
    explicit TvmError(const std::string& cp1252Text) : std::runtime_error(cp1252Text) {}
    std::string text() const { return what(); }
};

// A text that is not a valid number ("'abc' n'est pas une valeur entière correcte").
class ConvertError : public TvmError {
public:
    using TvmError::TvmError;
    static ConvertError notAnInteger(const std::string& value);
};

// An input/output failure carrying the Windows error code ("Erreur E/S 5").
class InOutError : public TvmError {
public:
    explicit InOutError(uint32_t code);
    uint32_t code() const { return code_; }

private:
    uint32_t code_;
};

// A file that cannot be opened or created by a stream ("Impossible d'ouvrir le fichier %s").
class FileOpenError : public TvmError {
public:
    using TvmError::TvmError;
    static FileOpenError forPath(const std::string& path);
};
class FileCreateError : public TvmError {
public:
    using TvmError::TvmError;
    static FileCreateError forPath(const std::string& path);
};

// Registry failures: "Echec à la définition des données pour '%s'",
// "Type de données incorrect pour '%s'".
class RegistryError : public TvmError {
public:
    using TvmError::TvmError;
    static RegistryError writeFailed(const std::string& valueName);
    static RegistryError wrongType(const std::string& valueName);
};

// A damaged zlib stream.
class DecompressionError : public TvmError {
public:
    using TvmError::TvmError;
};

// The world folder itself is unusable (missing computer, unreadable network file...).
class WorldError : public TvmError {
public:
    using TvmError::TvmError;
};

}  // namespace tvm
