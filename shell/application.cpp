#include "shell/application.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include "auxwin/driver_window.h"
#include "auxwin/server_window.h"
#include "auxwin/information_window.h"
#include "platform/session.h"
#include "shell/installer_window.h"
#include "shell/installer_state.h"
#include "ui/font_preload.h"
#include "ui/error_guard.h"

namespace tvm::shell {

namespace {

InstallerApp* runningApp = nullptr;

// How often an awaited end looks again while the handler still shows a box.
constexpr int kEndRecheckMs = 50;

}  // namespace

InstallerApp::InstallerApp() {
    Installer() = InstallerState{};
    QApplication::setQuitOnLastWindowClosed(false);
    runningApp = this;

    form2_ = std::make_unique<auxwin::TForm2>(nullptr, auxwin::TForm2::Controls::Later);
    auxwin::Form2 = form2_.get();
    form2_->setOnClosed([this] { terminate(); });
    form2_->setInstallerWindowSource([this] { return form1(); });

    // Form1's creation checks come before Form2 shows: their boxes, and
    // the end of the program they may bring, come before any window.
    creation_ = TForm1::FormCreate(form2_.get());

    // Windows asks the program before it logs the user off: the installer
    // window answers with its quit confirmation.
    auto& session = platform::session();
    session.setLogoffQuery([this] {
        bool canClose = true;
        TForm1* f = form1();
        f->FormCloseQuery(f, canClose);
        return canClose;
    });
    session.setLogoffDone([this] {
        if (Form1) Form1->hide();
        terminate();
    });
}

InstallerApp::~InstallerApp() {
    if (runningApp == this) runningApp = nullptr;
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
    form2_->setInstallerWindowSource({});
    form2_->setAfterFirstPaint({});
    form1_.reset();
    auxwin::Form2 = nullptr;
    form2_.reset();
}

void InstallerApp::buildInstallerWindows() {
    if (form1_) return;
    form1_ = std::make_unique<TForm1>(form2_.get(), creation_);
    Form1 = form1_.get();

    finfoServer_ = std::make_unique<auxwin::TFinfoServer>(form1_.get());
    auxwin::FinfoServer = finfoServer_.get();
    fdb_ = std::make_unique<auxwin::TFDB>(form1_.get());
    auxwin::FDB = fdb_.get();
}

auxwin::TForm2* InstallerApp::form2() {
    form2_->ensureControls();
    return form2_.get();
}

TForm1* InstallerApp::form1() {
    buildInstallerWindows();
    return form1_.get();
}

auxwin::TFinfoServer* InstallerApp::finfoServer() {
    buildInstallerWindows();
    return finfoServer_.get();
}

auxwin::TFDB* InstallerApp::fdb() {
    buildInstallerWindows();
    return fdb_.get();
}

void InstallerApp::terminate() {
    terminated_ = true;
    if (form2_) form2_->hide();
    // Not quit(): that first asks every visible window to close, and the
    // installer window would answer with its quit question. Outside run()
    // there is no loop to stop, and exit() would stop the next one at once.
    if (inRun_) QCoreApplication::exit(0);
}

void InstallerApp::endAfterCurrentHandler() {
    InstallerApp* app = runningApp;
    if (!app || app->terminated_ || app->endRequested_) return;
    app->endRequested_ = true;
    app->endRequestLoopLevel_ = QThread::currentThread()->loopLevel();
    app->endWhenHandlerReturned(0);
}

void InstallerApp::endWhenHandlerReturned(int delayMs) {
    QTimer::singleShot(delayMs, form2_.get(), [this] {
        if (terminated_) return;
        // A loop nested in the handler (a box, a modal window, a pause) runs
        // this: the handler has not finished yet.
        if (ui::handlersRunning() > 0 || QThread::currentThread()->loopLevel() > endRequestLoopLevel_) {
            endWhenHandlerReturned(kEndRecheckMs);
            return;
        }
        if (form1_) form1_->hide();
        form2_->close();  // the main window: closing it ends the program
        terminate();
    });
}

int InstallerApp::run() {
    // A quit confirmed during start-up ends the program before any window shows.
    if (terminated_) return 0;
    // The other windows are built while the first one is already on screen.
    form2_->setAfterFirstPaint([this] {
        if (!terminated_) buildInstallerWindows();
    });
    ui::firstWindowShowing();
    form2_->show();
    if (terminated_) return 0;
    inRun_ = true;
    const int code = QApplication::exec();
    inRun_ = false;
    return code;
}

}  // namespace tvm::shell
