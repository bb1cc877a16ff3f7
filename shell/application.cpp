#include "shell/application.h"

#include <QApplication>

#include "auxwin/driver_window.h"
#include "auxwin/server_window.h"
#include "auxwin/information_window.h"
#include "package/package_check.h"
#include "platform/session.h"
#include "shell/installer_window.h"
#include "shell/installer_state.h"

namespace tvm::shell {

InstallerApp::InstallerApp() {
    Installer() = InstallerState{};
    QApplication::setQuitOnLastWindowClosed(false);

    form2_ = std::make_unique<auxwin::TForm2>();
    auxwin::Form2 = form2_.get();
    form2_->setOnClosed([this] { terminate(); });

    form1_ = std::make_unique<TForm1>(form2_.get());
    Form1 = form1_.get();
    form2_->setInstallerWindow(form1_.get());

    finfoServer_ = std::make_unique<auxwin::TFinfoServer>(form1_.get());
    auxwin::FinfoServer = finfoServer_.get();
    fdb_ = std::make_unique<auxwin::TFDB>(form1_.get());
    auxwin::FDB = fdb_.get();

    // Windows asks the program before it logs the user off: the installer
    // window answers with its quit confirmation.
    auto& session = platform::session();
    session.setLogoffQuery([] {
        bool canClose = true;
        if (Form1) Form1->FormCloseQuery(Form1, canClose);
        return canClose;
    });
    session.setLogoffDone([this] {
        if (Form1) Form1->hide();
        terminate();
    });

    // The package check closes the main window on an unsupported Windows; the
    // pre-installation that is running goes on to its end first, so the close
    // waits for the message loop.
    package::SetMainWindowCloser([this] {
        QMetaObject::invokeMethod(
            form2_.get(), [this] { if (form2_) form2_->close(); }, Qt::QueuedConnection);
    });
}

InstallerApp::~InstallerApp() {
    package::SetMainWindowCloser({});
    if (platform::hasSession()) {
        platform::session().setLogoffQuery({});
        platform::session().setLogoffDone({});
    }
    auxwin::FDB = nullptr;
    auxwin::FinfoServer = nullptr;
    fdb_.reset();
    finfoServer_.reset();
    Form1 = nullptr;
    form2_->setOnClosed({});
    form2_->setInstallerWindow(nullptr);
    form1_.reset();
    auxwin::Form2 = nullptr;
    form2_.reset();
}

void InstallerApp::terminate() {
    terminated_ = true;
    if (form2_) form2_->hide();
    QCoreApplication::quit();
}

int InstallerApp::run() {
    // A quit confirmed during start-up ends the program before any window shows.
    if (terminated_) return 0;
    form2_->show();
    if (terminated_) return 0;
    return QApplication::exec();
}

}  // namespace tvm::shell
