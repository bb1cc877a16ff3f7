// CP1252 at the Qt edge: a text, and a multi-line text as lines. The
// program's strings stay CP1252 and become QString only here.
#pragma once

#include <string>
#include <vector>

#include "platform/qt_text.h"

class QPlainTextEdit;

namespace tvm::ui {

using platform::cp;
using platform::qs;

// A multi-line text as lines; an empty line list gives an empty text.
void setLines(QPlainTextEdit* memo, const std::vector<std::string>& cp1252Lines);
std::vector<std::string> lines(const QPlainTextEdit* memo);

}  // namespace tvm::ui
