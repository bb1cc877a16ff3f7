// The build-time values of the school (TEXT resources of the program).
#pragma once

#include <string>

#include "site/site_identity.h"

namespace tvm::site {

// One TEXT resource as a value: its bytes up to the first NUL, then cut
// before the first "#". A missing resource gives "". Not trimmed.
std::string ReadBuildValue(const std::string& resourceName);

// Reads RNE, ECOLE, VILLE and CODE in that order. False when reading raised
// an error: the values read before it keep their texts, the others stay empty.
bool LectureRessources(BuildValues& values);

}  // namespace tvm::site
