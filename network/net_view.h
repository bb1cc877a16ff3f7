// The lines of a "net view" listing (c:\liste.dat) that the analysis reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tvm::network {

// The first line reports an error: it holds ERREUR or ERROR in any letter case.
bool isNetViewError(std::string_view firstLine);

// A computer line is any line that holds "\\": trimmed of blanks and control
// characters, its first two characters dropped, cut before the first blank
// ("\\PC12   remark" gives PC12). nullopt for any other line.
std::optional<std::string> netViewComputer(std::string_view line);

}  // namespace tvm::network
