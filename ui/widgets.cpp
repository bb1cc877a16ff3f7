#include "ui/widgets.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "ui/cp1252.h"
#include "ui/fonts_colours.h"

namespace tvm::ui {

TLabel::TLabel(QWidget* parent) : QLabel(parent) { fit(); }

TLabel::TLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { fit(); }

void TLabel::setText(const QString& text) {
    QLabel::setText(text);
    fit();
}

void TLabel::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) fit();
}

void TLabel::fit() { resize(sizeHint()); }

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) p.setColor(group, QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, kBtnShadow);
    p.setColor(QPalette::Disabled, QPalette::Light, kBtnHighlight);
    setPalette(p);
}

void TSpeedButton::paintEvent(QPaintEvent* e) {
    if (isEnabled()) {
        QToolButton::paintEvent(e);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    // Where the style puts a text-only caption: the button less its frame.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    const QRect box = style()
                          ->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, this)
                          .adjusted(frame, frame, -frame, -frame);
    int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this)) flags |= Qt::TextHideMnemonic;
    const QPalette& p = palette();
    painter.setPen(p.color(QPalette::Disabled, QPalette::Light));
    painter.drawText(box.translated(1, 1), flags, caption);
    painter.setPen(p.color(QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(box, flags, caption);
}

namespace {

// What code page 1252 holds of `text`: the characters that come back
// unchanged from it. Any other would be kept as '?'.
QString heldByCodePage(const QString& text) {
    QString held;
    held.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || qs(cp(one)) == one) held += one;
    }
    return held;
}

}  // namespace

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
    // textEdited comes before textChanged, so `last_` and `selectedBefore_`
    // still describe what the user's edit started from when onEdited runs.
    connect(this, &QLineEdit::textChanged, this, [this](const QString&) {
        last_ = text();
        selectedBefore_ = 0;
    });
    connect(this, &QLineEdit::textEdited, this, &TEdit::onEdited);
}

bool TEdit::event(QEvent* e) {
    // Every edit by the user happens inside one of these: note the selection
    // it may replace.
    switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonRelease:
        case QEvent::ContextMenu:
        case QEvent::Drop: selectedBefore_ = selectedText().size(); break;
        default: break;
    }
    return QLineEdit::event(e);
}

void TEdit::onEdited(const QString& now) {
    // What is left of the text once the edit's selection is gone, and what
    // the edit added to it.
    const qsizetype keptBefore = last_.size() - selectedBefore_;
    const qsizetype inserted = now.size() - keptBefore;
    // Deleting is always allowed, even from a longer prefilled text.
    if (inserted <= 0) return;
    const qsizetype cursor = cursorPosition();
    const qsizetype insertedAt = std::max<qsizetype>(0, cursor - inserted);
    const QString added = now.mid(insertedAt, inserted);
    // The code page decides first, then the limit: a paste keeps the
    // characters the code page holds, then what fits of their beginning.
    QString taken = heldByCodePage(added);
    if (maxTyped_ > 0) taken.truncate(std::max<qsizetype>(0, maxTyped_ - keptBefore));
    if (taken.size() == added.size()) return;
    if (taken.isEmpty()) {
        // Nothing taken: the edit is refused whole, the selection comes back.
        const QString before = last_;
        const qsizetype selected = selectedBefore_;
        setText(before);
        if (selected > 0)
            setSelection(int(insertedAt), int(selected));
        else
            setCursorPosition(int(insertedAt));
        return;
    }
    QString kept = now;
    kept.replace(insertedAt, inserted, taken);
    setText(kept);
    setCursorPosition(int(insertedAt + taken.size()));
}

void place(QWidget* w, int left, int top, int width, int height) { w->setGeometry(left, top, width, height); }

void centerOnScreen(QWidget* w) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

}  // namespace tvm::ui
