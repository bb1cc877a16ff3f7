// The content of an installation medium, for worlds made for trying the
// installer: the suite's packages, the share tool and the database-driver
// set-up. The programs are stand-ins: the installer only starts or copies them.
#pragma once

#include <string>
#include <vector>

#include "package/package_writer.h"

namespace tvm::package {

// The members of data.dat: every program and library the start-up batch file
// looks for under C:\Tavelmo\bin and C:\Tavelmo\Shared, the suite installer's
// data file <INSTALLDIR>\tvminst.dat, the five dormant Start-menu shortcuts,
// files under every path macro and one plain relative path, read-only and
// hidden files, dates of several days; a few megabytes, generated the same way
// on every call (part of each program is incompressible, as real code is).
std::vector<MemberData> SampleSuiteMembers();

// The members of data1.dat: a small second package.
std::vector<MemberData> SampleSecondMembers();

// Writes into `folder` (a Windows path of the running computer, created when
// missing): data.dat and data1.dat, PrepC.exe, Ouvert.reg and
// BD\Disk1\SETUP.EXE. Returns false when a file could not be written.
bool WriteSampleMedium(const std::string& folder);

}  // namespace tvm::package
