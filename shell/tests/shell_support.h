// Shared helpers of the installer window tests.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "auxwin/driver_window.h"
#include "platform/messages.h"
#include "tests/support/controls.h"
#include "tests/support/temp_world.h"

namespace tvm::test {

// The texts of the boxes shown so far.
inline std::vector<std::string> boxTexts(TempWorld& w) {
    std::vector<std::string> texts;
    for (const auto& m : w.messages().shown()) texts.push_back(m.text);
    return texts;
}

// Presses "Continuer" of the database-driver window as soon as a mode
// handler shows it modally.
inline void continueFdbWhenShown(auxwin::TFDB* fdb, int* timesShown = nullptr) {
    QTimer::singleShot(0, fdb, [fdb, timesShown] {
        if (!fdb->isVisible()) {
            continueFdbWhenShown(fdb, timesShown);
            return;
        }
        if (timesShown) ++*timesShown;
        fdb->Button2Click(nullptr);
    });
}

// Gives the focus to `window`, or with nullptr to another program, as the
// window system does.
inline void activateWindow(QWidget* window) {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(window);
    QT_WARNING_POP
}

// Lets posted events (activation, deferred deletes) run, until `done` or a
// generous number of rounds.
template <class F>
bool processUntil(F done) {
    for (int i = 0; i < 20000 && !done(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

}  // namespace tvm::test
