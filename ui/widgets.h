// Small pieces shared by the program's windows: CP1252 <-> QString at the
// edge, the fonts, clickable labels and panels, edits with a typing limit,
// multi-line texts as lines, and the guard that reports an uncaught error.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QToolButton>

class QPlainTextEdit;
class QWidget;

namespace tvm::ui {

// CP1252 byte string -> QString, and back (the program's strings stay CP1252).
QString qs(const std::string& cp1252);
std::string cp(const QString& text);

// The installer's fonts at the pixel sizes of "MS Sans Serif" on a 96 dpi
// screen, taken from a sans family that Linux has.
QFont uiFont(int points, bool bold = false);
QFont uiFontPixels(int pixels, bool bold = false);

// Windows colours the windows use.
inline const QColor kBtnFace(192, 192, 192);
inline const QColor kInfoBk(255, 255, 225);
inline const QColor kLime(0, 255, 0);
inline const QColor kGreen(0, 128, 0);
inline const QColor kYellow(255, 255, 0);
inline const QColor kRed(255, 0, 0);
// The light and dark edges of a 3D face; also the two strokes of a caption
// that is off.
inline const QColor kBtnHighlight(255, 255, 255);
inline const QColor kBtnShadow(128, 128, 128);

void setTextColor(QWidget* w, const QColor& c);
void setBackground(QWidget* w, const QColor& c);

// A label that reports a click (mouse press and release inside).
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// A panel (raised or lowered frame) that reports a click.
class ClickPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// A label that sizes itself to its caption in the font it is shown in, as
// the forms' labels do (AutoSize): its place stays, its size follows the
// text. QLabel says nothing when its text changes, so a caption set after
// creation goes through setText here; a new font sizes it again.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);

protected:
    void changeEvent(QEvent* e) override;

private:
    void fit();
};

// A flat button: no frame until the mouse is over it, no focus. Off, its
// caption is drawn as Windows draws a control that is off: in the palette's
// disabled button text (kBtnShadow) over the same text in its disabled light
// (kBtnHighlight) one pixel down and to the right. On, the style draws it.
class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

// An edit that takes only what code page 1252 holds, the one its text is
// kept in, and whose length limit holds for typing and pasting only: a
// longer text put in by the program is shown whole and kept as it is. The
// user can always delete, but nothing typed may leave the text over the
// limit, even in place of a selection. QLineEdit::setMaxLength would cut a
// longer text. A keystroke the code page or the limit refuses is refused
// whole; a paste keeps what they take of it.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);
    void setMaxTyped(int n) { maxTyped_ = n; }  // 0: no limit
    int maxTyped() const { return maxTyped_; }

protected:
    bool event(QEvent* e) override;

private:
    void onEdited(const QString& now);
    int maxTyped_ = 0;
    QString last_;
    qsizetype selectedBefore_ = 0;
};

// A multi-line text as lines; an empty line list gives an empty text.
void setLines(QPlainTextEdit* memo, const std::vector<std::string>& cp1252Lines);
std::vector<std::string> lines(const QPlainTextEdit* memo);

// Runs a handler; an error it lets through is shown in the standard error box
// with its own text, and the program goes on.
void Guarded(const std::function<void()>& handler);

// How many handlers run through Guarded are on the stack now (a handler's
// boxes and modal windows run nested loops, so handlers can nest).
int handlersRunning();

// Plain geometry helper: left, top, width, height as the forms give them.
void place(QWidget* w, int left, int top, int width, int height);

}  // namespace tvm::ui

namespace tvm::ui {
// Moves a top-level window to the centre of the primary screen.
void centerOnScreen(QWidget* w);
}  // namespace tvm::ui
