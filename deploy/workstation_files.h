// The small files the pre-installation leaves at the root of drive C for the
// installed suite: the workstation configuration file and the server markers.
#pragma once

#include <string>

namespace tvm::deploy {

inline constexpr char kClavyPath[] = "c:\\clavy.sys";
inline constexpr char kCloseServerDat[] = "c:\\closeServer.dat";
inline constexpr char kCloseServerAsk[] = "c:\\closeServer.ask";
inline constexpr char kClavySection[] = "[TAVELMO]";
inline constexpr char kClavyFolder[] = "C:\\TAVELMO";

// The six lines of a new c:\clavy.sys: the suite's section, an empty line,
// the "[PARTAGE]" section with the folder and its 8.3 form as the file
// system gives it now (an empty line while the folder does not exist).
std::string NewClavyText();

// Creates c:\clavy.sys, or appends "[TAVELMO]" and "C:\TAVELMO" to an existing
// one that has no line exactly "[TAVELMO]" (a line end first when its last
// line has none). Every byte of an existing file stays, a Ctrl-Z included,
// but one that ends the file: the lines are written in its place. A file
// that has the section is not touched. Throws InOutError when the file
// cannot be read, created or appended.
void EcritureClavy();

// Creates c:\closeServer.dat, then c:\closeServer.ask, both empty (an existing
// one is emptied). Throws InOutError; the second is not made when the first fails.
void EcritureMarqueurs();

}  // namespace tvm::deploy
