/*
 * Gives Qt windows their shared helpers: CP1252 conversion, fonts and colours, clickable and
 * length-limited widgets, guarded handlers and placement. Strings pass through UTF-8 on their way
 * into and out of Qt, and the line functions use the same pair of conversions. The edit field
 * remembers its last text through Qt's change signals and trims an edit after it has happened.
 * Guarded handlers share one counter of those still on the stack.
 */
#include "ui/ui_kit.h"

#include <algorithm>
#include <exception>

#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QStringList>

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/text.h"

namespace tvm::ui {

QString qs(const std::string& cp1252) {
    return QString::fromStdString(cp1252ToUtf8(cp1252));
}

std::string cp(const QString& text) {
    return utf8ToCp1252(text.toStdString());
}

QFont uiFontPixels(int pixels, bool bold) {
    QFont f;
    // Arial-metric faces first: they keep the original layout's text widths.
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
                   QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFont uiFont(int points, bool bold) {
    // Points to pixels at 96 dpi; the added 36 is half of 72 and rounds to the nearest: 8 points
    // give 804 / 72 = 11.
    return uiFontPixels((points * 96 + 36) / 72, bold);
}

void setTextColor(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    // All three groups are set, so the colour stays when the window loses focus or the widget is
    // disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::WindowText, c);
        p.setColor(group, QPalette::Text, c);
        p.setColor(group, QPalette::ButtonText, c);
    }
    w->setPalette(p);
}

void setBackground(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, c);
        p.setColor(group, QPalette::Base, c);
        p.setColor(group, QPalette::Button, c);
    }
    w->setPalette(p);
    // Without this a plain child widget would not paint its Window colour.
    w->setAutoFillBackground(true);
}

void ClickLabel::mousePressEvent(QMouseEvent* e) {
    // Taken here, so that the click does not reach the parent as well.
    e->accept();
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    // The widget that took the press also gets a release outside it, so the position decides.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

void ClickPanel::mousePressEvent(QMouseEvent* e) {
    // Taken here, so that the click does not reach the parent as well.
    e->accept();
}

void ClickPanel::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
    // textEdited comes before textChanged, so `last_` still holds the text
    // the user's edit started from when onEdited runs.
    connect(this, &QLineEdit::textChanged, this, [this](const QString&) { last_ = text(); });
    connect(this, &QLineEdit::textEdited, this, &TEdit::onEdited);
}

void TEdit::onEdited(const QString& now) {
    if (maxTyped_ <= 0) return;
    // A text set longer than the limit may be edited but not grown.
    const qsizetype allowed = std::max<qsizetype>(maxTyped_, last_.size());
    if (now.size() <= allowed) return;
    // Drop what does not fit from the end of what was just typed or pasted.
    const qsizetype cursor = cursorPosition();
    // With a limit of 5, pasting XYZ after ab in abcd gives abXYZcd with the cursor at 5: two too
    // many, so `from` is 3 and abXcd remains.
    const qsizetype from = std::max<qsizetype>(0, cursor - (now.size() - allowed));
    QString kept = now;
    kept.remove(from, cursor - from);
    // setText() emits textChanged but not textEdited, so `last_` is updated without entering
    // onEdited again. It also moves the cursor, which is then put back.
    setText(kept);
    setCursorPosition(int(from));
}

void setLines(QPlainTextEdit* memo, const std::vector<std::string>& cp1252Lines) {
    QStringList l;
    for (const auto& s : cp1252Lines) l << qs(s);
    memo->setPlainText(l.join(QLatin1Char('\n')));
}

std::vector<std::string> lines(const QPlainTextEdit* memo) {
    std::vector<std::string> out;
    const QString text = memo->toPlainText();
    // split() would turn an empty text into one empty line.
    if (text.isEmpty()) return out;
    for (const QString& l : text.split(QLatin1Char('\n'))) out.push_back(cp(l));
    return out;
}

namespace {
int runningHandlers = 0;
}  // namespace

int handlersRunning() { return runningHandlers; }

void Guarded(const std::function<void()>& handler) {
    // Lives through the catch blocks, so the handler still counts while its error box is open.
    struct Running {
        Running() { ++runningHandlers; }
        ~Running() { --runningHandlers; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running;
    try {
        handler();
    } catch (const TvmError& e) {
        platform::ShowException(e.text());
    } catch (const std::exception& e) {
        platform::ShowException(e.what());
    }
}

void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(left, top, width, height);
}

}  // namespace tvm::ui

#include <QGuiApplication>
#include <QScreen>

namespace tvm::ui {

void centerOnScreen(QWidget* w) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        // Uses the current size, so size the widget first.
        w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

}  // namespace tvm::ui
