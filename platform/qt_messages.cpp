/*
 * Shows a message as a modal Qt box and turns the button pressed into a MsgResult. The title and
 * text are converted by qs() on their way into Qt, and the kind picks the icon and title. Without
 * a QApplication no box opens and the call answers at once.
 */
#include "platform/qt_messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/qt_text.h"

namespace tvm::platform {

namespace {

QMessageBox::Icon iconFor(MsgKind kind) {
    switch (kind) {
        case MsgKind::Warning: return QMessageBox::Warning;
        case MsgKind::Error: return QMessageBox::Critical;
        case MsgKind::Information: return QMessageBox::Information;
        case MsgKind::Confirmation: return QMessageBox::Question;
        case MsgKind::Exception: return QMessageBox::Critical;
        case MsgKind::Plain: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MsgResult QtMessages::show(MsgKind kind, const std::string& text, MsgButtons buttons) {
    // Widgets need a QApplication, so a bare QCoreApplication fails this cast as well as no
    // application at all.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;

    QMessageBox box(QApplication::activeWindow());
    box.setObjectName("tvmMessageBox");
    box.setIcon(iconFor(kind));
    box.setWindowTitle(qs(titleFor(kind)));
    // Texts are never markup: a "<" typed in a school name must show as is.
    box.setTextFormat(Qt::PlainText);
    box.setText(qs(text));
    box.setWindowModality(Qt::ApplicationModal);

    QPushButton* yes = nullptr;
    if (buttons == MsgButtons::YesNo) {
        yes = box.addButton(QStringLiteral("&Oui"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Non"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        // Escape or closing the window counts as a click on "Non", while Enter takes the default
        // "Oui".
        box.setEscapeButton(no);
    } else {
        QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
    }
    box.exec();
    // Returns before the comparison below, as `yes` is null in an OK box.
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    return box.clickedButton() == yes ? MsgResult::Yes : MsgResult::No;
}

}  // namespace tvm::platform
