/*
 * Takes the site form's save through its checks, from empty fields to confirmation to RNE length,
 * and writes the record only after the last; each refusal returns its own result.
 */
#include "site/site_form.h"

#include "platform/messages.h"
#include "site/site_record.h"

namespace tvm::site {

using platform::MessageDlg;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;

bool SiteFormComplete(const SiteIdentity& identity) {
    // Stops at the first empty field, so several empty ones still give one message. A field of
    // spaces counts as filled.
    for (const std::string* field : {&identity.Nom, &identity.Ville, &identity.Adresse, &identity.Code, &identity.RNE})
        if (field->empty()) return false;
    return true;
}

SaveResult SaveSiteForm(const SiteIdentity& identity) {
    if (!SiteFormComplete(identity)) {
        MessageDlg(kMsgFormulaireIncomplet, MsgKind::Warning, MsgButtons::Ok);
        return SaveResult::Incomplete;
    }
    if (MessageDlg(kMsgInformationsCorrectes, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes)
        return SaveResult::NotConfirmed;
    // The RNE is checked only once the user has confirmed.
    if (identity.RNE.size() != 9) {
        MessageDlg(kMsgRneNonValide, MsgKind::Warning, MsgButtons::Ok);
        return SaveResult::BadRne;
    }
    WriteSiteRecord(identity);
    return SaveResult::Saved;
}

}  // namespace tvm::site
