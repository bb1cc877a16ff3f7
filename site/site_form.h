// "Enregistrer" of the site form, without the window: checks, confirmation,
// registry record.
#pragma once

#include "site/site_identity.h"

namespace tvm::site {

enum class SaveResult {
    Incomplete,    // "Formulaire incomplet !" was shown
    NotConfirmed,  // the confirmation was not answered Yes
    BadRne,        // "N° RNE non valide (9 caractéres) !" was shown
    Saved,         // the record was written: the window moves to the mode choice
};

// The required fields in the order they are tested.
bool SiteFormComplete(const SiteIdentity& identity);

// Runs the save. Registry failures propagate as RegistryError.
SaveResult SaveSiteForm(const SiteIdentity& identity);

inline constexpr const char* kMsgFormulaireIncomplet = "Formulaire incomplet !";
inline constexpr const char* kMsgInformationsCorrectes = "Ces informations sont-elles correctes ?";
inline constexpr const char* kMsgRneNonValide = "N\xB0 RNE non valide (9 caract\xE9res) !";

}  // namespace tvm::site
