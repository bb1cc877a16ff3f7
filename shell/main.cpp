// installtvm: the setup program of Tavelmo, on the world of this user.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <QApplication>

#include "ui/font_preload.h"
#include "ui/fonts_colours.h"
#include "package/sample_medium.h"
#include "platform/errors.h"
#include "platform/journal.h"
#include "platform/messages.h"
#include "platform/qt_messages.h"
#include "platform/session.h"
#include "platform/text.h"
#include "platform/world/world.h"
#include "worldtools/world_remake.h"
#include "worldtools/worldgen.h"
#include "shell/application.h"

namespace {

// The message boxes, shown once the font configuration has been read: the
// start goes on alongside the reading until a box or the first window's
// controls need it.
class BoxesAfterFontConfig : public tvm::platform::MessageService {
public:
    explicit BoxesAfterFontConfig(std::shared_ptr<tvm::platform::MessageService> boxes) : boxes_(std::move(boxes)) {}
    tvm::platform::MsgResult show(tvm::platform::MsgKind kind, const std::string& text,
                                  tvm::platform::MsgButtons buttons) override {
        tvm::ui::waitForFontConfig();
        return boxes_->show(kind, text, buttons);
    }

private:
    std::shared_ptr<tvm::platform::MessageService> boxes_;
};

// The world of this user, made with the default computers on the first start.
tvm::platform::World openWorld(bool& created) {
    using namespace tvm::platform;
    // Built beside and moved into place under the world's lock, as tvmworld
    // init does: two first starts at once, or one killed half-way, never
    // leave half a world.
    return openOrMakeWorld(
        defaultWorldLocation(),
        [](const fs::path& folder) {
            createWorld(folder, defaultWorldSpec());
            writeWorldPlan(folder, {});  // so that "tvmworld reset" can make it again
        },
        created);
}

// Without a display Qt ends the program with an abort (and a core) after
// lines of its own; the installer says so in one line and exits with 1.
constexpr char kNoDisplay[] = "installtvm: no display: set DISPLAY or run under Xvfb\n";

// A platform plugin that needs a display server, and none named to it.
bool displayMissing() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool needsServer =
        !platform || !*platform || std::strstr(platform, "xcb") || std::strstr(platform, "wayland");
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return needsServer && !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

// While the application connects to the display: a display that cannot be
// reached is told as above, the platform plugin's own lines about it left out.
QtMessageHandler g_qtMessages = nullptr;
void connectingMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplay, stderr);
        std::_Exit(1);
    }
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) return;
    g_qtMessages(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    if (displayMissing()) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    // Reading the font configuration is the largest cost of the first
    // window's text; once the application has connected to the display, it
    // runs on a thread of its own alongside the world's reading, the start-up
    // checks and the mapping of the first window, which need no text
    // measured. The same thread then lists the installed fonts for Qt's font
    // database and, while the first window is being mapped, looks up the
    // fallback families of the windows' font.
    tvm::ui::FontConfigPreload fonts;
    g_qtMessages = qInstallMessageHandler(connectingMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_qtMessages);
    fonts.applicationReady(tvm::ui::uiFont(8));
    QApplication::setApplicationName(QStringLiteral("installTVM"));
    QApplication::setFont(tvm::ui::uiFont(8));
    tvm::platform::installMessageService(
        std::make_shared<BoxesAfterFontConfig>(std::make_shared<tvm::platform::QtMessages>()));

    std::shared_ptr<tvm::platform::Session> session;
    bool created = false;
    try {
        session = std::make_shared<tvm::platform::Session>(openWorld(created));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "installtvm: cannot open the world %s: %s\n",
                     tvm::platform::defaultWorldLocation().string().c_str(), tvm::cp1252ToUtf8(e.what()).c_str());
        tvm::platform::MessageDlg(std::string("Impossible d'ouvrir le monde simul\xE9 : ") + e.what(),
                                  tvm::platform::MsgKind::Error, tvm::platform::MsgButtons::Ok);
        return 1;
    }
    session->setStartFolderFromHost(std::filesystem::current_path());
    tvm::platform::installSession(session);
    // A new world gets an installation medium to try the installer with.
    if (created) {
        tvm::package::WriteSampleMedium(session->world().desc().mediumFolder);
        tvm::platform::clearJournal(session->computerName());
    }

    tvm::shell::InstallerApp installer;
    return installer.run();
}
