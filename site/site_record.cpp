#include "site/site_record.h"

#include "platform/registry.h"

namespace tvm::site {

namespace {

void readIfPresent(platform::Registry& reg, const char* name, std::string& field) {
    if (reg.ValueExists(name)) field = reg.ReadString(name);
}

}  // namespace

void PrefillFromRegistry(SiteIdentity& form) {
    platform::Registry reg;
    if (reg.KeyExists(kWindowsCurrentVersionKey)) {
        reg.OpenKeyReadOnly(kWindowsCurrentVersionKey);
        readIfPresent(reg, kRegisteredOrganization, form.Nom);
        reg.CloseKey();
    }
    if (reg.KeyExists(kTavelmoKey)) {
        reg.OpenKeyReadOnly(kTavelmoKey);
        readIfPresent(reg, kValueAdress, form.Adresse);
        readIfPresent(reg, kValueZipCode, form.Code);
        readIfPresent(reg, kValuePhone, form.Phone);
        readIfPresent(reg, kValueFax, form.Fax);
        readIfPresent(reg, kValueEMail, form.EMail);
        reg.CloseKey();
    }
}

void WriteSiteRecord(const SiteIdentity& identity) {
    platform::Registry reg;
    // A key that cannot be opened is reported by the first write that fails,
    // with that value's name.
    reg.OpenKey(kTavelmoKey, true);
    reg.WriteString(kValueCompany, identity.Nom);
    reg.WriteString(kValueAdress, identity.Adresse);
    reg.WriteString(kValueCity, identity.Ville);
    reg.WriteString(kValueZipCode, identity.Code);
    reg.WriteString(kValueRNE, identity.RNE);
    reg.WriteString(kValuePhone, identity.Phone);
    reg.WriteString(kValueFax, identity.Fax);
    reg.WriteString(kValueEMail, identity.EMail);
    // An earlier installation may have put the suite elsewhere: keep its folder.
    if (!reg.ValueExists(kValueDirectory) || reg.ReadString(kValueDirectory).size() <= 1)
        reg.WriteString(kValueDirectory, kDefaultDirectory);
    reg.CloseKey();
}

}  // namespace tvm::site
