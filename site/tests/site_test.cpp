// Build-time values, the suite's registry record and the site form's save.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "site/build_values.h"
#include "site/site_form.h"
#include "site/site_identity.h"
#include "site/site_record.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;
using namespace tvm::site;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;
using platform::Registry;

// An identity that SaveSiteForm accepts: the five required fields are filled and the RNE has nine
// characters. Phone, Fax and EMail stay empty, and the spaces around the address reveal any
// trimming.
site::SiteIdentity fullIdentity() {
    SiteIdentity id;
    id.Nom = "Ecole Jules Ferry";
    id.Adresse = " 3 rue Haute ";
    id.Ville = "Lyon";
    id.Code = "69001";
    id.RNE = "0691234AB";
    return id;
}

std::string readValue(const std::string& key, const std::string& name) {
    Registry reg;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(reg.OpenKeyReadOnly(key));
    return reg.ReadString(name);
}

TEST(BuildValues, CutAtHashOrNulAndTakenWholeOtherwise) {
    // The NUL case is given its length, 6, so that the string holds 6, 9, 0, NUL, 0, 1 and does
    // not end at the NUL. Its literal is split because \0 directly followed by 01 would be read as
    // one octal escape.
    const struct {
        std::string resource;
        std::string expected;
    } cases[] = {
        {"Ecole Pasteur#suite ignor\xE9"
         "e",
         "Ecole Pasteur"},
        {"#0691234AB", ""},
        {"Lyon", "Lyon"},
        {std::string("690\0"
                     "01#",
                     6),
         "690"},
        {"  St-\xC9tienne  #", "  St-\xC9tienne  "},  // trimmed by the caller, not here
        {"", ""},
    };
    for (const auto& c : cases) {
        platform::ScopedResources res({{"ECOLE", c.resource}});
        EXPECT_EQ(ReadBuildValue("ECOLE"), c.expected) << "resource: " << c.resource;
    }
}

TEST(BuildValues, LectureRessourcesReadsTheFourAndMissingOnesAreEmpty) {
    platform::ScopedResources res({{"RNE", "0691234AB#"}, {"ECOLE", "Ecole#x"}, {"CODE", "69001"}});
    BuildValues v;
    // VILLE is missing from the resources, so this text would survive if LectureRessources did not
    // reset the values before reading.
    v.Ville = "left over";
    EXPECT_TRUE(LectureRessources(v));
    EXPECT_EQ(v.RNE, "0691234AB");
    EXPECT_EQ(v.Ecole, "Ecole");
    EXPECT_EQ(v.Ville, "");
    EXPECT_EQ(v.Code, "69001");
}

TEST(SiteRecord, WritesTheEightValuesInOrderUntrimmedThenDirectory) {
    test::TempWorld w;
    SiteIdentity id = fullIdentity();
    id.Fax = "";
    WriteSiteRecord(id);

    Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kTavelmoKey));
    // The names are expected in the order they were written. Phone, Fax and EMail are empty in
    // this identity and still listed: an empty field is stored as an empty value, not skipped.
    const std::vector<std::string> expected = {"Company", "Adress", "City",  "Zip Code", "RNE",
                                               "Phone",   "Fax",    "EMail", "Directory"};
    EXPECT_EQ(reg.GetValueNames(), expected);
    EXPECT_EQ(reg.ReadString("Adress"), " 3 rue Haute ");
    EXPECT_EQ(reg.ReadString("Fax"), "");
    EXPECT_EQ(reg.ReadString("Directory"), "c:\\Tavelmo");
    // Only the pre-installation records a version.
    EXPECT_FALSE(reg.ValueExists("VersionNumber"));
    EXPECT_FALSE(reg.ValueExists("Date"));
    EXPECT_FALSE(reg.ValueExists("MonoPoste"));
    EXPECT_FALSE(reg.KeyExists("SOFTWARE\\Tavelmo\\Version"));
}

TEST(SiteRecord, DirectoryOfAtMostOneCharacterIsReplacedALongerOneKept) {
    // The limit lies between one and two characters: "C" is replaced by the default folder, while
    // "C:" is already long enough to be kept.
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"", "c:\\Tavelmo"},        {"C", "c:\\Tavelmo"}, {"C:", "C:"}, {"C:\\Tavelmo", "C:\\Tavelmo"},
        {"D:\\Suite", "D:\\Suite"},
    };
    for (const auto& c : cases) {
        // A new world for each case, so the folder written by one case is not found by the next.
        test::TempWorld w;
        {
            Registry reg;
            reg.OpenKey(kTavelmoKey, true);
            reg.WriteString("Directory", c.before);
        }
        WriteSiteRecord(fullIdentity());
        EXPECT_EQ(readValue(kTavelmoKey, "Directory"), c.after) << "before: " << c.before;
    }
}

TEST(SiteRecord, PrefillTakesOrganisationAndTheFiveValuesThatExist) {
    platform::WorldSpec plan;
    // This becomes the RegisteredOrganization of Windows, the source of Nom; the Company value of
    // the suite's record is not used for it.
    plan.computers[0].organisation = "Coll\xE8ge Victor Hugo";
    test::TempWorld w(plan);
    {
        Registry reg;
        reg.OpenKey(kTavelmoKey, true);
        reg.WriteString("Adress", "1 place de la Mairie");
        reg.WriteString("Zip Code", "6900123");
        reg.WriteString("EMail", "college@example.fr");
        // These three are in the record but are not part of the prefill. Ville and RNE must
        // therefore keep the form's texts below, and Nom must not become this one.
        reg.WriteString("Company", "not read back");
        reg.WriteString("City", "not read back");
        reg.WriteString("RNE", "not read back");
    }
    SiteIdentity form;
    form.Nom = "from the build";
    form.Ville = "Lyon";
    form.RNE = "0691234AB";
    // Replaced by the record's "6900123", which is taken whole although it is longer than a
    // five-digit code.
    form.Code = "69001";
    // The record has no Phone, and a missing value leaves the field as it was instead of emptying
    // it.
    form.Phone = "kept";
    PrefillFromRegistry(form);
    EXPECT_EQ(form.Nom, "Coll\xE8ge Victor Hugo");
    EXPECT_EQ(form.Adresse, "1 place de la Mairie");
    EXPECT_EQ(form.Code, "6900123");
    EXPECT_EQ(form.Phone, "kept");
    EXPECT_EQ(form.Fax, "");
    EXPECT_EQ(form.EMail, "college@example.fr");
    EXPECT_EQ(form.Ville, "Lyon");
    EXPECT_EQ(form.RNE, "0691234AB");
}

TEST(SiteRecord, PrefillWithoutOrganisationOrRecordChangesNothing) {
    test::TempWorld w;  // no RegisteredOrganization, no Tavelmo key
    SiteIdentity form = fullIdentity();
    // Neither source has anything to give, so each field must come back as it went in.
    PrefillFromRegistry(form);
    EXPECT_EQ(form.Nom, fullIdentity().Nom);
    EXPECT_EQ(form.Adresse, fullIdentity().Adresse);
    EXPECT_EQ(form.Phone, "");
}

TEST(SiteRecord, PrefillStopsAtAValueThatIsNotAString) {
    test::TempWorld w;
    {
        Registry reg;
        reg.OpenKey(kTavelmoKey, true);
        reg.WriteString("Adress", "1 place de la Mairie");
        // A number where the prefill expects a string. The values are read in the order Adress,
        // Zip Code, Phone, Fax, EMail, so Adress is already set when this one raises the error,
        // and Fax is never reached.
        reg.WriteValue("Phone", platform::RegValue::dword(478000000));
        reg.WriteString("Fax", "0478000001");
    }
    SiteIdentity form;
    try {
        PrefillFromRegistry(form);
        FAIL() << "no error";
    } catch (const RegistryError& e) {
        // The expected text is split after \xE9 because the "e" that follows would be read as part
        // of the hex escape.
        EXPECT_EQ(e.text(),
                  "Type de donn\xE9"
                  "es incorrect pour 'Phone'");
    }
    EXPECT_EQ(form.Adresse, "1 place de la Mairie");
    EXPECT_EQ(form.Fax, "");
}

TEST(SiteForm, ChecksRunInOrderAndNothingIsWrittenUntilAllPass) {
    // Each case changes a complete identity, queues the answers and lists the boxes expected in
    // order. With 8 or 10 characters in the RNE the confirmation still comes first, so those cases
    // need a Yes and show two boxes; an empty RNE is caught earlier and needs no answer.
    const struct {
        const char* name;
        void (*change)(SiteIdentity&);
        std::vector<MsgResult> answers;
        SaveResult result;
        std::vector<std::string> boxes;
    } cases[] = {
        {"city and address empty: one message",
         [](SiteIdentity& id) { id.Ville = id.Adresse = ""; },
         {},
         SaveResult::Incomplete,
         {kMsgFormulaireIncomplet}},
        {"RNE empty", [](SiteIdentity& id) { id.RNE = ""; }, {}, SaveResult::Incomplete, {kMsgFormulaireIncomplet}},
        {"not confirmed", [](SiteIdentity&) {}, {MsgResult::No}, SaveResult::NotConfirmed, {kMsgInformationsCorrectes}},
        {"8-character RNE refused after the confirmation",
         [](SiteIdentity& id) { id.RNE = "0691234A"; },
         {MsgResult::Yes},
         SaveResult::BadRne,
         {kMsgInformationsCorrectes, kMsgRneNonValide}},
        {"10-character RNE refused",
         [](SiteIdentity& id) { id.RNE = "0691234ABC"; },
         {MsgResult::Yes},
         SaveResult::BadRne,
         {kMsgInformationsCorrectes, kMsgRneNonValide}},
        {"optional fields empty: saved",
         [](SiteIdentity&) {},
         {MsgResult::Yes},
         SaveResult::Saved,
         {kMsgInformationsCorrectes}},
    };
    for (const auto& c : cases) {
        test::TempWorld w;
        SiteIdentity id = fullIdentity();
        c.change(id);
        // The answers must be waiting before the save, which asks its question and goes on within
        // the one call.
        for (auto a : c.answers) w.messages().queue(a);
        EXPECT_EQ(SaveSiteForm(id), c.result) << c.name;
        std::vector<std::string> shown;
        for (const auto& m : w.messages().shown()) {
            shown.push_back(m.text);
            EXPECT_EQ(m.kind, MsgKind::Warning) << c.name;
            // Only the confirmation offers a choice; the two refusals can just be acknowledged.
            EXPECT_EQ(m.buttons, m.text == kMsgInformationsCorrectes ? MsgButtons::YesNo : MsgButtons::Ok) << c.name;
        }
        EXPECT_EQ(shown, c.boxes) << c.name;
        // The new world has no Tavelmo key, so finding one means that the record was written,
        // which may happen for Saved alone.
        EXPECT_EQ(Registry().KeyExists(kTavelmoKey), c.result == SaveResult::Saved) << c.name;
    }
}

}  // namespace
