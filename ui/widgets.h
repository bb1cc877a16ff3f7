// The program's own widgets: clickable labels and panels, the auto-sized
// label, the flat button, the edit with a typing limit; and placing them.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QString>
#include <QToolButton>

class QWidget;

namespace tvm::ui {

// A widget that reports a click: a mouse press and a release inside, both
// taken here so that the click does not reach the parent as well. The
// class made from it says the click with its signal.
template <class Widget>
class Clickable : public Widget {
public:
    using Widget::Widget;

protected:
    virtual void click() = 0;
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() == Qt::LeftButton && this->rect().contains(e->position().toPoint())) click();
    }
};

// A label that reports a click.
class ClickLabel : public Clickable<QLabel> {
    Q_OBJECT
public:
    using Clickable::Clickable;
signals:
    void clicked();

protected:
    void click() override { emit clicked(); }
};

// A panel (raised or lowered frame) that reports a click.
class ClickPanel : public Clickable<QFrame> {
    Q_OBJECT
public:
    using Clickable::Clickable;
signals:
    void clicked();

protected:
    void click() override { emit clicked(); }
};

// A label that sizes itself to its caption in the font it is shown in, as
// the forms' labels do (AutoSize): its place stays, its size follows the
// text. QLabel says nothing when its text changes, so a caption set after
// creation goes through setText here; a new font sizes it again.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);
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
    Q_PROPERTY(int maxTyped READ maxTyped WRITE setMaxTyped)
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

// Plain geometry helper: left, top, width, height as the forms give them.
void place(QWidget* w, int left, int top, int width, int height);

// Moves a top-level window to the centre of the primary screen.
void centerOnScreen(QWidget* w);

}  // namespace tvm::ui
