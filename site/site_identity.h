// The school's identity as the site form holds it, the values a build may
// carry for it, and the names under which the suite's record keeps it.
#pragma once

#include <string>

namespace tvm::site {

// One field per edit of the site form; CP1252 texts.
struct SiteIdentity {
    std::string Nom;      // ENom     -> Company
    std::string Adresse;  // EAdresse -> Adress
    std::string Ville;    // EVille   -> City
    std::string Code;     // ECode    -> Zip Code
    std::string RNE;      // ERNE     -> RNE
    std::string Phone;    // Ephone   -> Phone
    std::string Fax;      // Efax     -> Fax
    std::string EMail;    // EEmail   -> EMail
};

// The four values a copy made for one school carries (TEXT resources RNE,
// ECOLE, VILLE, CODE), cut at "#" but not trimmed.
struct BuildValues {
    std::string RNE;
    std::string Ecole;
    std::string Ville;
    std::string Code;
};

// The suite's record under HKEY_LOCAL_MACHINE. The installed suite reads these
// names as they are: "Adress" with one d, "Zip Code" with its space.
inline constexpr const char* kTavelmoKey = "SOFTWARE\\Tavelmo";
inline constexpr const char* kWindowsCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr const char* kRegisteredOrganization = "RegisteredOrganization";
inline constexpr const char* kValueCompany = "Company";
inline constexpr const char* kValueAdress = "Adress";
inline constexpr const char* kValueCity = "City";
inline constexpr const char* kValueZipCode = "Zip Code";
inline constexpr const char* kValueRNE = "RNE";
inline constexpr const char* kValuePhone = "Phone";
inline constexpr const char* kValueFax = "Fax";
inline constexpr const char* kValueEMail = "EMail";
inline constexpr const char* kValueDirectory = "Directory";
inline constexpr const char* kValueVersionNumber = "VersionNumber";
inline constexpr const char* kDefaultDirectory = "c:\\Tavelmo";

}  // namespace tvm::site
