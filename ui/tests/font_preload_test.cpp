// The font configuration read on a thread of its own at the program's start:
// however the main thread goes on, waiting for it ends and leaves Qt's font
// database usable.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include "ui/font_preload.h"
#include "ui/fonts_colours.h"

namespace {

using tvm::ui::FontConfigPreload;

// The orders in which the program's start may call the preload: a box
// before the application is ready, the first window after it, the end of
// the program before either.
struct Order {
    const char* name;
    bool readyFirst;  // applicationReady() before the first wait
    bool showing;     // firstWindowShowing() after it, before the first wait
    int waits;        // waits of the main thread, through waitForFontConfig()
    bool readyAfter;  // applicationReady() again after the waits
};

class FontConfigPreloadOrder : public ::testing::TestWithParam<Order> {};

TEST_P(FontConfigPreloadOrder, WaitingEndsAndTheFontsAreThere) {
    const Order o = GetParam();
    {
        FontConfigPreload preload;
        if (o.readyFirst) preload.applicationReady(tvm::ui::uiFont(8));
        if (o.showing) tvm::ui::firstWindowShowing();
        for (int i = 0; i < o.waits; ++i) tvm::ui::waitForFontConfig();
        if (o.readyAfter) preload.applicationReady();
        tvm::ui::firstWindowShowing();  // after the waits: nothing more to do
    }                                   // the destructor waits too
    // Nothing left running: a wait after the end finds no preload.
    tvm::ui::waitForFontConfig();
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
    EXPECT_GT(QFontMetrics(tvm::ui::uiFont(8)).height(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, FontConfigPreloadOrder,
    ::testing::Values(Order{"FirstWindowAfterReady", true, true, 1, false},
                      Order{"BoxBeforeTheWindow", true, false, 1, false},
                      Order{"BoxBeforeReady", false, false, 1, true}, Order{"ShowingBeforeReady", false, true, 1, true},
                      Order{"WaitedTwice", true, true, 2, false}, Order{"EndWithoutWaiting", false, false, 0, false},
                      Order{"ShowingThenEnd", true, true, 0, false}, Order{"ReadyThenEnd", true, false, 0, false}),
    [](const ::testing::TestParamInfo<Order>& i) { return std::string(i.param.name); });

}  // namespace
