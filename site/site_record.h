// The suite's registry record as the site form reads and writes it.
#pragma once

#include "site/site_identity.h"

namespace tvm::site {

// First-activation prefill: RegisteredOrganization of Windows into Nom, then
// Adress, Zip Code, Phone, Fax and EMail of the record, each only when present.
// Fields are set one by one, so when a value that is not a string raises
// RegistryError the fields set before it keep their new texts.
void PrefillFromRegistry(SiteIdentity& form);

// Writes Company, Adress, City, Zip Code, RNE, Phone, Fax and EMail in that
// order, untrimmed, then Directory when it is missing or at most one
// character long. The first value that cannot be written raises
// RegistryError ("Echec à la définition des données pour '<value>'"); the
// values written before it stay.
void WriteSiteRecord(const SiteIdentity& identity);

}  // namespace tvm::site
