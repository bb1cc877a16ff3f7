// tvmscreens OUTDIR: shows each window of the installer, one after the other,
// on a fresh world in a temporary folder, and saves what the screen shows
// (OUTDIR/<window>.png): the installer window at the site form, at the mode
// choice and after the network analysis (the picture of the README). Run
// under an X server (scripts/screenshots.sh).
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QPushButton>
#include <QListWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "auxwin/driver_window.h"
#include "auxwin/server_window.h"
#include "auxwin/information_window.h"
#include "ui/fonts_colours.h"
#include "platform/messages.h"
#include "platform/session.h"
#include "worldtools/worldgen.h"
#include "shell/installer_window.h"
#include "shell/application.h"
#include "site/site_identity.h"

namespace {

// Waits in an event loop instead of sleeping, so that paint events and the window system's replies
// are still handled during the wait.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Grabs the area of the screen under the window, frame included, so whatever covers it would be in
// the picture: hence the raise and the 400 ms wait first. False means the picture could not be
// saved.
bool shoot(QWidget* w, const std::filesystem::path& file) {
    w->raise();
    w->activateWindow();
    settle(400);
    const QRect r = w->frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const bool ok = shot.save(QString::fromStdString(file.string()));
    std::cout << (ok ? "wrote " : "FAILED ") << file.string() << "\n";
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setFont(tvm::ui::uiFont(8));
    if (argc != 2) {
        std::cerr << "usage: tvmscreens OUTDIR\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);

    QTemporaryDir tmp;
    using namespace tvm::platform;
    auto session = std::make_shared<Session>(createWorld(tmp.path().toStdString() + "/world", defaultWorldSpec()));
    installSession(session);
    auto messages = std::make_shared<ScriptedMessages>();
    installMessageService(messages);

    tvm::shell::InstallerApp installer;
    bool ok = true;
    installer.form2()->show();
    ok &= shoot(installer.form2(), out / "form2-information.png");

    installer.form2()->findChild<QPushButton*>("Button1")->click();
    tvm::shell::TForm1* f1 = installer.form1();
    tvm::site::SiteIdentity id;
    id.Nom = "Ecole Jules Ferry";
    id.Adresse =
        "12 rue des \xC9"
        "coles";
    id.Ville = "Lyon";
    id.Code = "69001";
    id.RNE = "0691234AB";
    id.Phone = "0478000000";
    id.EMail = "ecole@example.fr";
    f1->SetSiteForm(id);
    ok &= shoot(f1, out / "form1-site-form.png");

    messages->queue(MsgResult::Yes);
    // "Enregistrer" of the site form, not a button of the windows Form1 owns.
    f1->findChild<QFrame*>("Panel2")->findChild<QPushButton*>("Button1")->click();
    ok &= shoot(f1, out / "form1-mode-choice.png");

    // "Installation en réseau", "Continuer" of the database-driver window
    // once it shows, "Analyse", then the analysis's ticks until the
    // computers are listed (it takes a few seconds; given up after 30).
    std::function<void()> continueFdb = [&] {
        if (installer.fdb()->isVisible())
            installer.fdb()->Button2Click(nullptr);
        else
            QTimer::singleShot(50, installer.fdb(), continueFdb);
    };
    QTimer::singleShot(0, installer.fdb(), continueFdb);
    f1->findChild<QToolButton*>("SpeedButton5")->click();
    f1->findChild<QToolButton*>("SpeedButton1")->click();
    auto* computers = f1->findChild<QListWidget*>("CheckListBox1");
    for (int i = 0; i < 300 && !computers->isVisible(); ++i) settle(100);
    if (computers->isVisible()) {
        // The first computer chosen as the server.
        f1->findChild<QComboBox*>("ComboBox1")->setCurrentIndex(0);
        ok &= shoot(f1, out / "form1-computer-choice.png");
    } else {
        std::cout << "FAILED the analysis listed no computer\n";
        ok = false;
    }
    f1->hide();

    installer.finfoServer()->show();
    ok &= shoot(installer.finfoServer(), out / "finfoserver.png");
    installer.finfoServer()->hide();

    installer.fdb()->show();
    ok &= shoot(installer.fdb(), out / "fdb.png");
    installer.fdb()->Button2Click(nullptr);

    return ok ? 0 : 1;
}
