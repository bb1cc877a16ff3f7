// The pre-installation on an unsupported Windows ends the program: once the
// running handler has returned, and without the quit question. Run through
// the program's own message loop, as the user would meet it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "auxwin/driver_window.h"
#include "auxwin/information_window.h"
#include "platform/messages.h"
#include "shell/application.h"
#include "shell/installer_window.h"
#include "shell/tests/shell_support.h"
#include "ui/error_guard.h"

namespace {

using namespace tvm;
using platform::MsgButtons;
using platform::MsgKind;

// What the handler still does after asking for the end.
enum class Rest { Nothing, Box, ModalWindow, Pause };

void runRest(Rest rest, shell::InstallerApp& app) {
    switch (rest) {
        case Rest::Nothing: break;
        case Rest::Box:
            platform::MessageDlg(
                "Installation termin\xE9"
                "e.",
                MsgKind::Information, MsgButtons::Ok);
            break;
        case Rest::ModalWindow:
            test::continueFdbWhenShown(app.fdb());
            app.fdb()->exec();
            break;
        case Rest::Pause: {
            QEventLoop pause;
            QTimer::singleShot(20, &pause, &QEventLoop::quit);
            pause.exec(QEventLoop::ExcludeUserInputEvents);
            break;
        }
    }
}

TEST(MainWindowClose, ProgramEndsAfterTheRunningHandlerWithoutTheQuitQuestion) {
    const struct {
        const char* name;
        Rest rest;
        bool guarded;  // run as a button's handler is, or called bare
    } cases[] = {
        {"nothing more", Rest::Nothing, true},      {"a box", Rest::Box, true},
        {"a box, bare call", Rest::Box, false},     {"a modal window", Rest::ModalWindow, true},
        {"a pause, bare call", Rest::Pause, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempWorld w;
        shell::InstallerApp app;
        bool asked = false, handlerEnded = false, endedInsideHandler = false;
        w.messages().onShow = [&](const platform::MessageRecord& box) {
            if (box.text == shell::kMsgQuitter) {
                asked = true;  // "Non" would keep the program running: stop the test's run here
                QCoreApplication::exit(1);
                return;
            }
            // A real box runs a nested loop while it is open.
            QEventLoop open;
            QTimer::singleShot(0, &open, &QEventLoop::quit);
            open.exec();
        };
        auto handler = [&] {
            shell::InstallerApp::endAfterCurrentHandler();
            runRest(c.rest, app);
            endedInsideHandler = app.terminated();
            handlerEnded = true;
        };
        // "Continuer" shows the installer window, then the handler runs in it.
        QTimer::singleShot(0, app.form2(), [&] {
            app.form2()->Button1Click(nullptr);
            QTimer::singleShot(0, app.form1(), [&] {
                if (c.guarded)
                    ui::Guarded(handler);
                else
                    handler();
            });
        });
        // Only there so that a program that never ends fails instead of hanging.
        QTimer::singleShot(120000, app.form2(), [] { QCoreApplication::exit(2); });

        EXPECT_EQ(app.run(), 0);
        EXPECT_FALSE(asked);
        EXPECT_TRUE(handlerEnded);
        EXPECT_FALSE(endedInsideHandler);
        EXPECT_TRUE(app.terminated());
        EXPECT_FALSE(app.form1()->isVisible());
        EXPECT_FALSE(app.form2()->isVisible());
        w.messages().onShow = nullptr;
    }
}

TEST(MainWindowClose, EndRequestedWithoutARunningProgramIsIgnored) {
    test::TempWorld w;
    shell::InstallerApp::endAfterCurrentHandler();
    shell::InstallerApp app;
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.terminated());
}

}  // namespace
