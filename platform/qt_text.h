// CP1252 byte strings <-> QString. The program's strings stay CP1252; this is
// the one place they cross into Qt and back, for the message boxes here and
// for the windows (ui/cp1252.h).
#pragma once

#include <string>

#include <QString>

namespace tvm::platform {

QString qs(const std::string& cp1252);
std::string cp(const QString& text);

}  // namespace tvm::platform
