// Expansion of a package file: the catalogue and every member written to its
// destination with its date and attributes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "package/package_format.h"

namespace tvm::package {

// Expands the package at `packagePath` (a Windows path of the running
// computer). `installDir` becomes EngineFolders().InstallDir as given.
// Returns false when no file exists at packagePath (the working folder has
// been created all the same). Throws ConvertError (header, PackedSize or
// Attributes not a number), InOutError (package or working files),
// FileOpenError/FileCreateError, DecompressionError (damaged catalogue).
// A member that cannot be written is passed over.
//
// The computer's working files (below) are held for the whole expansion by a
// lock (platform/work_lock.h): a second expansion on the same computer, in
// this process or another, waits for the first; after ExpansionLockWait() it
// gives up with a WorldError naming the computer, having changed nothing.
// Expansions on different computers do not wait for each other.
//
// `tally`, when given, counts what became of the members (tvmpack reports it).
struct ExpansionTally {
    int written = 0;      // a file made at its destination
    int damaged = 0;      // a file made, from a damaged or truncated stream
    int unreachable = 0;  // its drive, share or folder could not be reached
    int refused = 0;      // the world refused the file (access denied, a folder in the way, a full drive...)
    int tooLong = 0;      // its destination is longer than a Windows path
};
bool ExpandPackage(const std::string& packagePath, const std::string& installDir, ExpansionTally* tally = nullptr);

// How long an expansion waits for another one on the same computer (60 s;
// tests shorten it).
std::chrono::milliseconds ExpansionLockWait();
void SetExpansionLockWait(std::chrono::milliseconds wait);

// The package header as the engine reads it (docs/package-format.md): the
// first byte, then every byte up to the first "x" or "X"; a CR, Ctrl-Z or the
// end before it is a conversion error. Throws ConvertError.
struct PackageHeader {
    int32_t catalogueEnd = 0;  // E, decoded
    int64_t digitCount = 0;    // D, the stored characters
};
PackageHeader ReadPackageHeader(ByteSource& package);

// The fields of one catalogue entry as text, each held to at most
// kMaxCatalogueFieldLength characters; `tooLong` marks one that was longer.
struct CatalogueFields {
    enum Field { Path, PackedSize, FileDate, Attributes };
    std::string text[4];
    bool tooLong[4] = {false, false, false, false};
};

// Reads the catalogue text the engine's way: the lead character, then four
// fields per entry, each up to its "#"; the text ends at its end or at a
// Ctrl-Z, the entries at an empty PackedSize field. Memory stays bounded
// whatever the text holds.
class CatalogueParser {
public:
    explicit CatalogueParser(ByteSource& text);
    // The next entry; false at the end.
    bool next(CatalogueFields& entry);

private:
    int nextByte();
    char read();
    bool atEnd() const;
    void field(std::string& out, bool& tooLong);

    ByteSource& in_;
    char buf_[4096];
    size_t at_ = 0, len_ = 0;
    int next_ = -1;
    bool first_ = true;
    bool done_ = false;
};

// StrToInt of a catalogue field: optional sign, decimal digits, signed 32-bit.
bool ParseCatalogueInt(const std::string& field, int32_t& value);

// Maps each stored header digit back to the digit it stands for. Throws
// ConvertError for a character that is not a decimal digit.
std::string DecodeHeaderDigits(const std::string& stored);

// The engine's working folder, EngineFolders().WindowsDir + "\tmp", as set by
// the last expansion.
const std::string& WorkDir();

// Working file that receives the catalogue's zlib stream.
inline constexpr char kCatalogueStreamFile[] = "c:\\catalogue0.dat";

}  // namespace tvm::package
