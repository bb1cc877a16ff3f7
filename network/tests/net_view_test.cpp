// The lines of a "net view" listing: error first lines and computer lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "network/net_view.h"

namespace tvm::network {
namespace {

TEST(NetViewLines, ComputerLines) {
    struct Case {
        std::string line;
        std::optional<std::string> name;
    } cases[] = {
        {"\\\\PC12", "PC12"},
        {"\\\\PC12                    Poste du ma\xEEtre", "PC12"},
        {"   \\\\PC3", "PC3"},
        {"\t \\\\PC3  remarque\r", "PC3"},
        {"\\\\POSTE2\x01\x02", "POSTE2"},  // control characters trimmed at the ends
        {"\\\\A\xE9"
         "cole\xFF\x81 x",
         "A\xE9"
         "cole\xFF\x81"},  // any byte kept
        {std::string("\\\\PC\0X y", 8), std::string("PC\0X", 4)},
        // A "\\" anywhere makes a computer line, cut by the same rule.
        {"Voir \\\\PC1 pour plus", "ir"},
        {"x\\\\PC1", "\\PC1"},
        {"\\\\", ""},
        // Headings and the closing line hold no "\\".
        {"Serveurs disponibles dans le groupe de travail ECOLE.", std::nullopt},
        {"Nom de serveur            Remarque", std::nullopt},
        {"-------------------------------------------------------------------------------", std::nullopt},
        {"La commande s'est termin\xE9"
         "e correctement.",
         std::nullopt},
        {"", std::nullopt},
        {"\\PC1 one backslash", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(netViewComputer(c.line), c.name) << "line: " << c.line;
}

TEST(NetViewLines, ErrorFirstLine) {
    struct Case {
        const char* line;
        bool error;
    } cases[] = {
        {"Erreur 6118: La liste des serveurs de ce groupe de travail n'est pas disponible actuellement.", true},
        {"ERREUR 53", true},
        {"System error 53 has occurred.", true},
        {"une eRrOr quelque part", true},
        {"erreurs", true},
        {"Serveurs disponibles dans le groupe de travail ECOLE.", false},
        {"", false},
        {"ERR OR", false},
        {"\\\\ERREUR", true},  // a computer so named on the first line counts too
    };
    for (const auto& c : cases) EXPECT_EQ(isNetViewError(c.line), c.error) << "line: " << c.line;
}

}  // namespace
}  // namespace tvm::network
