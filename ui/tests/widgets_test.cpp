// The clickable label and panel: a click is a left press and a release
// inside, and it never reaches the widget beneath.
#include <gtest/gtest.h>

#include <ostream>

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>

#include "ui/widgets.h"

namespace {

using tvm::ui::ClickLabel;
using tvm::ui::ClickPanel;

// Counts the presses that reach it: those a child let through.
class Parent : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Delivers a made-up event straight to `w`, with no window shown. buttons() describes the state
// after the event, so it holds the button on a press and nothing on a release.
void send(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(w, &e);
}

struct Click {
    const char* name;
    Qt::MouseButton button;
    // In the widget's own coordinates; the press is always at (5, 5).
    QPoint releasedAt;
    int clicks;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes.
void PrintTo(const Click& c, std::ostream* os) { *os << c.name; }

class Clickable : public ::testing::TestWithParam<Click> {};

template <class W>
void expectClicks(const Click& c) {
    Parent parent;
    parent.resize(200, 100);
    auto* w = new W(&parent);
    // 50 by 20 pixels, so (49, 19) is the last point inside and x = 50 the first column outside.
    w->setGeometry(10, 10, 50, 20);
    int clicks = 0;
    QObject::connect(w, &W::clicked, [&] { ++clicks; });
    send(w, QEvent::MouseButtonPress, c.button, QPoint(5, 5));
    send(w, QEvent::MouseButtonRelease, c.button, c.releasedAt);
    EXPECT_EQ(clicks, c.clicks);
    // Qt passes a mouse press that the child leaves unaccepted on to its parent, so this checks
    // the right button too.
    EXPECT_EQ(parent.presses, 0);
}

TEST_P(Clickable, LabelAndPanelAlike) {
    SCOPED_TRACE(GetParam().name);
    expectClicks<ClickLabel>(GetParam());
    expectClicks<ClickPanel>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Clicks, Clickable,
                         ::testing::Values(Click{"left, released inside", Qt::LeftButton, QPoint(40, 15), 1},
                                           Click{"left, released on the last pixel", Qt::LeftButton, QPoint(49, 19), 1},
                                           Click{"left, released outside", Qt::LeftButton, QPoint(50, 5), 0},
                                           Click{"right, released inside", Qt::RightButton, QPoint(40, 15), 0}));

}  // namespace
