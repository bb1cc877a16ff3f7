// The content of an installation medium, for worlds made for trying the
// installer: the suite's packages, the share tool and the database-driver
// set-up. The programs are stand-ins: the installer only starts or copies them.
#pragma once

#include <string>

namespace tvm::package {

// Writes into `folder` (a Windows path of the running computer, created when
// missing): data.dat and data1.dat, PrepC.exe, Ouvert.reg and
// BD\Disk1\SETUP.EXE. Returns false when a file could not be written.
bool WriteSampleMedium(const std::string& folder);

}  // namespace tvm::package
