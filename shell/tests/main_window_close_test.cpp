// An unsupported Windows makes the package check close the main window: the
// program ends, but only once the handler that is running has returned.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "auxwin/information_window.h"
#include "package/package_check.h"
#include "platform/files.h"
#include "shell/application.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;

TEST(MainWindowClose, NtWarningEndsTheProgramAfterTheRunningHandler) {
    platform::WorldSpec plan;
    plan.computers[0].windows = platform::WindowsFlavour::WinXP;
    test::TempWorld w(plan);
    ASSERT_TRUE(win::WriteFileBytes("A:\\data.dat", "....654"));

    shell::InstallerApp app;
    app.form2()->show();
    std::string path = "A:\\data.dat";
    EXPECT_TRUE(package::CheckPackage(path));
    // Still running: the close waits for the message loop.
    EXPECT_FALSE(app.terminated());
    EXPECT_TRUE(app.form2()->isVisible());

    QCoreApplication::processEvents();
    EXPECT_TRUE(app.terminated());
    EXPECT_FALSE(app.form2()->isVisible());
    ASSERT_EQ(w.messages().shown().size(), 1u);
    EXPECT_EQ(w.messages().shown()[0].text, "Tavelmo n'est pas compatible avec :MICROSOFT WINDOWS XP");
}

}  // namespace
