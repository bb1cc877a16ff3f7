/*
 * Records the installation in the Windows registry by two routes, a REGEDIT4 script and direct
 * writes. recordValues builds the list of names and values that both routes go through, so a value
 * added there reaches the script and the registry alike. Both then repeat the version and date
 * under the Version subkey; the network-mode Run entry is in the script alone. ShortDateToday
 * gives the current date in the form of the user's locale.
 */
#include "deploy/registry_script.h"

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <locale.h>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace tvm::deploy {

namespace {

constexpr char kVersionKey[] = "SOFTWARE\\Tavelmo\\Version";
constexpr char kSuiteFolder[] = "C:\\Tavelmo";

std::string mode(const RegistryRecord& r) { return r.monoPoste ? "True" : "False"; }

std::string valueLine(const std::string& name, const std::string& value) {
    return "\"" + name + "\"=\"" + value + "\"";
}

// The record's values in the order both writers use; the date is worked out
// when the list is made, at this use.
std::vector<std::pair<std::string, std::string>> recordValues(const RegistryRecord& r) {
    const site::SiteIdentity& id = r.identity;
    // date() is called here and again for the Version subkey, so one script or one registry pass
    // calls it twice.
    return {{"MonoPoste", mode(r)},
            {site::kValueCompany, id.Nom},
            {site::kValueAdress, id.Adresse},
            {site::kValueCity, id.Ville},
            {site::kValueZipCode, id.Code},
            {site::kValueRNE, id.RNE},
            {site::kValuePhone, id.Phone},
            {site::kValueFax, id.Fax},
            {site::kValueEMail, id.EMail},
            {site::kValueDirectory, kSuiteFolder},
            {site::kValueVersionNumber, r.version},
            {"Date", r.date()}};
}

// An unset variable gives the same empty string as one set to nothing, so the caller moves on to
// the next variable in both cases.
std::string localeName(const char* variable) {
    const char* v = std::getenv(variable);
    return v ? std::string(v) : std::string();
}

}  // namespace

std::string ShortDateToday() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::string name = localeName("LC_ALL");
    if (name.empty()) name = localeName("LC_TIME");
    if (name.empty()) name = localeName("LANG");
    char buf[64] = {};
    // The C locales are left out, C.UTF-8 included through the prefix test, since their %x puts
    // the month first. They end at the day-first format below, as do a locale that cannot be
    // loaded and a result too long for buf: 5 March 2001 gives 05/03/2001.
    if (!name.empty() && name != "C" && name != "POSIX" && name.rfind("C.", 0) != 0) {
        if (locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), locale_t{})) {
            const size_t n = strftime_l(buf, sizeof buf, "%x", &tm, loc);
            freelocale(loc);
            if (n > 0) return utf8ToCp1252(std::string(buf, n));
        }
    }
    const size_t n = std::strftime(buf, sizeof buf, "%d/%m/%Y", &tm);
    return std::string(buf, n);
}

std::string RegistryScriptText(const RegistryRecord& r) {
    std::vector<std::string> lines = {
        "REGEDIT4",
        "",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\TVM.EXE]",
        "@=\"C:\\Tavelmo\\bin\\TVM.EXE\"",
        valueLine("Path", kSuiteFolder),
        "",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavelmo]",
    };
    for (const auto& [name, value] : recordValues(r)) lines.push_back(valueLine(name, value));
    lines.push_back("");
    lines.push_back("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavelmo\\Version]");
    lines.push_back(valueLine(site::kValueVersionNumber, r.version));
    lines.push_back(valueLine("Date", r.date()));
    lines.push_back("");
    // Windows starts the programs listed under Run at logon, so the server is entered there in
    // network mode and left out for a single workstation.
    if (!r.monoPoste) {
        lines.push_back("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]");
        lines.push_back(valueLine("TVMSERVER", "c:\\Tavelmo\\bin\\TVMSERVER.EXE"));
        lines.push_back("");
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

void EcritureScriptRegistre(const RegistryRecord& record) {
    // The text is built before the file is created, so an exception from date() leaves an earlier
    // script as it was.
    const std::string text = RegistryScriptText(record);
    win::File out(kRegistryScriptPath, win::File::Mode::Create);
    out.write(text);
    out.close();
}

void EcritureRegistre(const RegistryRecord& record) {
    platform::Registry reg;
    // When OpenKey returns false the values are skipped, yet the Version key below is still tried.
    // An exception from WriteString leaves the function at once and goes to the caller.
    if (reg.OpenKey(site::kTavelmoKey, true))
        for (const auto& [name, value] : recordValues(record)) reg.WriteString(name, value);
    reg.CloseKey();
    if (reg.OpenKey(kVersionKey, true)) {
        reg.WriteString(site::kValueVersionNumber, record.version);
        reg.WriteString("Date", record.date());
        reg.CloseKey();
    }
}

}  // namespace tvm::deploy
