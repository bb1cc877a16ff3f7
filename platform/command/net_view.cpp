/*
 * Turns a redirected "net view" command line into an append flag and a target path, and separately
 * builds the listing's text from the current session's world. The two halves share no state, and
 * neither writes the target. The listing needs a session in place, since the network and the
 * running computer's workgroup come from it.
 */
#include "platform/command/net_view.h"

#include <algorithm>
#include <regex>
#include <utility>
#include <vector>

#include "platform/session.h"
#include "platform/text.h"
#include "platform/volume/smb/net_browse.h"

namespace tvm::platform {

namespace {

const char* const kDashes = "-------------------------------------------------------------------------------";

// What "net view" prints when the workgroup has no master browser (or the
// network is down).
const char* const kNoMaster =
    "Erreur 6118: La liste des serveurs de ce groupe de travail n'est pas disponible actuellement.\r\n";

}  // namespace

std::optional<NetViewCommand> parseNetView(const std::string& commandLine) {
    static const std::regex re(
        R"(^\s*"?(?:[A-Za-z]:)?(?:[^\s"]*\\)?command(?:\.com)?"?\s+/c\s+net\s+view\s*(>>?)\s*(.*?)\s*$)",
        std::regex::icase | std::regex::ECMAScript);
    std::smatch m;
    // The whole line must match: COMMAND /C net view >> "C:\a b.txt" gives append and the path
    // without quotes.
    if (!std::regex_match(commandLine, m, re)) return std::nullopt;
    NetViewCommand c;
    c.append = m[1].str() == ">>";
    c.target = m[2].str();
    // The size test keeps a lone quote from counting as both ends.
    if (c.target.size() >= 2 && c.target.front() == '"' && c.target.back() == '"')
        c.target = c.target.substr(1, c.target.size() - 2);
    if (c.target.empty()) return std::nullopt;
    return c;
}

std::string netViewListing() {
    const World& world = session().world();
    const NetworkDesc& net = world.desc().network;
    if (!net.available) return kNoMaster;
    // An unknown computer leaves the workgroup empty.
    const ComputerDesc* self = world.findComputer(session().computerName());
    std::string workgroup = self ? self->workgroup : std::string();
    std::string out;
    out += "Serveurs disponibles dans le groupe de travail " + workgroup + ".\r\n";
    out += "\r\n";
    out += "Nom de serveur            Remarque\r\n";
    out += "\r\n";
    out += std::string(kDashes) + "\r\n";
    // Listed: the switched-on computers of the workgroup, or what its master browser lists.
    std::vector<std::pair<std::string, std::string>> listed;
    if (net.browse) {
        const Browsed found = browseComputers(workgroup);
        // Returns the error text alone, dropping the heading already built.
        if (found.error) return kNoMaster;
        for (const auto& e : found.entries) listed.emplace_back(e.name, e.comment);
    } else {
        for (const auto& c : net.computers)
            if (c.switchedOn && equalsNoCase(c.workgroup, workgroup)) listed.emplace_back(c.name, c.remark);
    }
    for (const auto& [name, remark] : listed) {
        // With a remark, a 9-character line is padded to 26, a 30-character one to 31, so one
        // space at least separates them.
        std::string line = "\\\\" + name;
        if (!remark.empty()) {
            // The remark column starts under "Remarque".
            line.resize(std::max<size_t>(line.size() + 1, 26), ' ');
            line += remark;
        }
        out += line + "\r\n";
    }
    // The literal is split because \xE9 would otherwise take the following "e" as another hex
    // digit.
    out +=
        "La commande s'est termin\xE9"
        "e correctement.\r\n";
    return out;
}

}  // namespace tvm::platform
