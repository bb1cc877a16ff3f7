/*
 * Fills a plain-text box with CP1252 lines joined by newlines, and reads them back by splitting at
 * each newline.
 */
#include "ui/cp1252.h"

#include <QPlainTextEdit>
#include <QStringList>

namespace tvm::ui {

void setLines(QPlainTextEdit* memo, const std::vector<std::string>& cp1252Lines) {
    QStringList l;
    for (const auto& s : cp1252Lines) l << qs(s);
    memo->setPlainText(l.join(QLatin1Char('\n')));
}

std::vector<std::string> lines(const QPlainTextEdit* memo) {
    std::vector<std::string> out;
    const QString text = memo->toPlainText();
    // split() would give one empty line here.
    if (text.isEmpty()) return out;
    for (const QString& l : text.split(QLatin1Char('\n'))) out.push_back(cp(l));
    return out;
}

}  // namespace tvm::ui
