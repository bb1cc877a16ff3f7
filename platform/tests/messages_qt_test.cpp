// The Qt message boxes, driven headless: a timer finds the open box, notes
// what it shows and presses one of its buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/qt_messages.h"

using namespace tvm::platform;

namespace {

// Copied while the box is open, since the box is gone once show() has returned.
struct Seen {
    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
};

class QtMessagesTest : public ::testing::Test {
protected:
    // Widgets need a QApplication, and a process may have one at most, so an existing one is
    // reused. It keeps referring to argc and argv, which are static for that reason, and is left
    // alive for later suites.
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "platform_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }

    // Shows one box and answers it by pressing the button labelled `press`.
    MsgResult answer(MsgKind kind, const std::string& text, MsgButtons buttons, const QString& press, Seen& seen) {
        // show() blocks until the box is answered, so the timer must start first; it then fires
        // inside the event loop of the box.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The box may not be up yet; the next tick, 5 ms later, looks again.
            if (!box) return;
            // Stopped before the click so that no second tick handles the same box.
            poll.stop();
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.modal = box->isModal();
            for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
            // Pressed last, because the click closes the box whose properties were just noted. A
            // label that matches no button would leave it open.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == press) b->click();
        });
        poll.start();
        return QtMessages().show(kind, text, buttons);
    }
};

TEST_F(QtMessagesTest, QuestionShowsFrenchButtonsAndConvertedText) {
    Seen seen;
    EXPECT_EQ(answer(MsgKind::Warning, "Ces informations sont-elles correctes ? \xE9", MsgButtons::YesNo, "&Oui", seen),
              MsgResult::Yes);
    EXPECT_EQ(seen.title, QString("Avertissement"));
    EXPECT_EQ(seen.text, QString::fromUtf8("Ces informations sont-elles correctes ? \xC3\xA9"));
    // Button order depends on the platform style, so the labels are sorted before the comparison.
    seen.buttons.sort();
    EXPECT_EQ(seen.buttons, (QStringList{"&Non", "&Oui"}));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_TRUE(seen.modal);

    Seen no;
    EXPECT_EQ(answer(MsgKind::Confirmation, "Quitter ?", MsgButtons::YesNo, "&Non", no), MsgResult::No);
    EXPECT_EQ(no.title, QString("Confirmation"));
    EXPECT_EQ(no.icon, QMessageBox::Question);
}

// Plain and Exception share a title and differ by icon. The "<b>" must reach the box unchanged,
// and byte B0 becomes C2 B0 in UTF-8.
TEST_F(QtMessagesTest, OkBoxesOfEachKind) {
    const std::vector<std::tuple<MsgKind, QString, QMessageBox::Icon>> cases = {
        {MsgKind::Error, "Erreur", QMessageBox::Critical},
        {MsgKind::Information, "Information", QMessageBox::Information},
        {MsgKind::Plain, "installTVM", QMessageBox::NoIcon},
        {MsgKind::Exception, "installTVM", QMessageBox::Critical},
    };
    for (const auto& [kind, title, icon] : cases) {
        Seen seen;
        EXPECT_EQ(answer(kind, "N\xB0 RNE non valide (9 caract\xE9res) ! <b>", MsgButtons::Ok, "OK", seen),
                  MsgResult::Ok);
        EXPECT_EQ(seen.title, title);
        EXPECT_EQ(seen.text, QString::fromUtf8("N\xC2\xB0 RNE non valide (9 caract\xC3\xA9res) ! <b>"));
        EXPECT_EQ(seen.buttons, QStringList{"OK"});
        EXPECT_EQ(seen.icon, icon);
    }
}

}  // namespace
