/*
 * Converts between CP1252 strings and QString, with UTF-8 as the step in between.
 */
#include "platform/qt_text.h"

#include "platform/text.h"

namespace tvm::platform {

QString qs(const std::string& cp1252) { return QString::fromStdString(cp1252ToUtf8(cp1252)); }

std::string cp(const QString& text) { return utf8ToCp1252(text.toStdString()); }

}  // namespace tvm::platform
