/*
 * Holds the names, ticks and chosen server of a selection and writes them out as listOrdi.dat.
 * append and clear change names and ticked together, so an index means the same computer in both.
 * The three variants pick a destination and a name list, then hand over to EcritureListeOrdi.
 */
#include "network/computer_list.h"

#include "platform/files.h"

namespace tvm::network {

std::string ComputerSelection::serverName() const {
    if (server < 0 || static_cast<size_t>(server) >= names.size()) return "";
    return names[static_cast<size_t>(server)];
}

std::vector<std::string> ComputerSelection::tickedNames() const {
    std::vector<std::string> out;
    // A ticked list shorter than names counts as unticked for the names beyond its end.
    for (size_t i = 0; i < names.size(); ++i)
        if (i < ticked.size() && ticked[i]) out.push_back(names[i]);
    return out;
}

bool ComputerSelection::append(std::string name, bool tick) {
    if (names.size() >= kMaxComputers) return false;
    names.push_back(std::move(name));
    ticked.push_back(tick);
    return true;
}

void ComputerSelection::clear() {
    names.clear();
    ticked.clear();
    // An old index would select an unrelated name once the lists are filled again.
    server = -1;
}

void EcritureListeOrdi(const std::string& destination, const std::string& server, const std::string& computer,
                       const std::vector<std::string>& names) {
    std::string text = "[NOM SERVEUR]\r\n" + server + "\r\n[NOM ORDINATEUR]\r\n" + computer +
                       "\r\n[ATTENTE DEMARRAGE]\r\n3\r\n[LISTE DES ORDINATEURS DU RESEAU]\r\n";
    for (const auto& name : names) text += name + "\r\n";
    win::File file(destination, win::File::Mode::Create);
    file.write(text);
    file.close();
}

void EcritureListeOrdiLocale(const ComputerSelection& selection, const std::string& computerName) {
    // With server PC1 and PC1, PC2 ticked the list is PC1, PC1, PC2; with no server chosen it
    // starts with an empty line.
    std::vector<std::string> names{selection.serverName()};
    for (auto& name : selection.tickedNames()) names.push_back(std::move(name));
    EcritureListeOrdi(kListOrdiDat, selection.serverName(), computerName, names);
}

void EcritureListeOrdiPoste(const ComputerSelection& selection, const std::string& computer) {
    EcritureListeOrdi("\\\\" + computer + "\\C\\listOrdi.dat", selection.serverName(), computer,
                      selection.tickedNames());
}

void EcritureListeOrdiMonoPoste() { EcritureListeOrdi(kListOrdiDat, kMonoPoste, kMonoPoste, {kMonoPoste}); }

}  // namespace tvm::network
