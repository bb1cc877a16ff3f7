// The computers of the installation as the network and deployment logic sees
// them: the names of CheckListBox1 with their ticks, and the server chosen in
// ComboBox1 (same names, same order). The window copies its two controls into
// a ComputerSelection and back; the logic never sees a widget.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tvm::network {

// Positions are counted in 8 bits wherever the list is walked: no more than
// this many names are ever taken, whatever the source.
inline constexpr size_t kMaxComputers = 255;

struct ComputerSelection {
    std::vector<std::string> names;  // CP1252, as the source spelled them
    std::vector<bool> ticked;        // same length as names
    int server = -1;                 // index into names; -1 when none is chosen

    // The server's name, or "" when none is chosen.
    std::string serverName() const;
    // The ticked names, in list order.
    std::vector<std::string> tickedNames() const;

    // Appends a name to both lists; false, and nothing appended, once the
    // lists hold kMaxComputers names.
    bool append(std::string name, bool tick = true);
    // Empties both lists; no server is chosen.
    void clear();
};

inline constexpr const char* kListOrdiDat = "c:\\listOrdi.dat";
inline constexpr const char* kMonoPoste = "MonoPoste";

// Writes one listOrdi.dat whole at `destination` (c:\listOrdi.dat, or
// \\NAME\C\listOrdi.dat): "[NOM SERVEUR]", server, "[NOM ORDINATEUR]",
// computer, "[ATTENTE DEMARRAGE]", "3", "[LISTE DES ORDINATEURS DU RESEAU]",
// then `names`, one per line, CP1252 with CR LF. Replaces any file of that
// name. Throws tvm::InOutError when a file operation fails.
void EcritureListeOrdi(const std::string& destination, const std::string& server, const std::string& computer,
                       const std::vector<std::string>& names);

// The three copies, from the current choice (each throws like EcritureListeOrdi):
// this computer's c:\listOrdi.dat, its name upper-cased by the caller, whose
// list is the server followed by every ticked computer (the server twice when
// it is ticked too);
void EcritureListeOrdiLocale(const ComputerSelection& selection, const std::string& computerName);
// a ticked computer's \\NAME\C\listOrdi.dat, listing the ticked computers only;
void EcritureListeOrdiPoste(const ComputerSelection& selection, const std::string& computer);
// single-workstation mode: "MonoPoste" as server, computer and list.
void EcritureListeOrdiMonoPoste();

}  // namespace tvm::network
