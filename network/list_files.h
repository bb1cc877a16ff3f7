// The computer list files and the choice between a fresh list and the stored
// one, at the end of an analysis (ListeExist).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "network/computer_list.h"

namespace tvm::network {

inline constexpr const char* kListeDat = "c:\\liste.dat";  // "net view" output
inline constexpr const char* kListoDat = "c:\\listo.dat";  // names found by the enumeration

inline constexpr const char* kMsgAncienneListe = "Voulez-vous utiliser v\xF4tre ancienne liste des ordinateurs ?";
inline constexpr const char* kMsgListeNonTrouvee = "La liste des ordinateurs du r\xE9seau n'a pas \xE9t\xE9 trouv\xE9";

// Readers. Each appends to `lists` until its file ends, a read fails or the
// lists are full; the names appended so far stay. A file that cannot be
// opened adds nothing.
// The computers of a "net view" listing, without duplicate check.
void readNetViewList(const std::string& path, ComputerSelection& lists);
// The enumeration's names: empty lines skipped, a name already listed in any
// letter case skipped.
void mergeEnumeratedList(const std::string& path, ComputerSelection& lists);
// A stored listOrdi.dat: the lines after "[LISTE DES ORDINATEURS DU RESEAU]",
// the server (after "[NOM SERVEUR]") selected at its last position.
void readStoredList(const std::string& path, ComputerSelection& lists);

// The first line of a file; nullopt when it cannot be opened or read. An
// empty file has an empty first line.
std::optional<std::string> readFirstLine(const std::string& path);
using FirstLineReader = std::function<std::optional<std::string>(const std::string& path)>;

// The probe of c:\liste.dat. While "net view" still writes the file it may
// not be readable; the probe tries again after a pause, and gives up (the
// probe fails) after `attempts` tries rather than wait for ever.
struct ProbeRetry {
    std::function<void(std::chrono::milliseconds)> wait;  // the pause; the window keeps painting meanwhile
    int attempts = 30;
    std::chrono::milliseconds interval{100};
};
// True when c:\liste.dat exists and its first line reports no error; a first
// line with an error deletes the file.
bool probeNetViewList(const ProbeRetry& retry, const FirstLineReader& read = readFirstLine);

enum class ListOutcome { Found, NotFound };

// ListeExist's steps between the probe and the finish, on the current content
// of the two lists: the probe, the stored-list question, the fresh list from
// c:\liste.dat and the merge of c:\listo.dat (both deleted once read). Found:
// every name of `lists` is ticked.
ListOutcome chooseComputerList(ComputerSelection& lists, const ProbeRetry& retry,
                               const FirstLineReader& read = readFirstLine);

}  // namespace tvm::network
