/*
 * Keeps the dialog open until Button2 is clicked. The closing_ flag carries that decision:
 * Button2Click raises it, closeEvent refuses a close while it is down, and showEvent lowers it so
 * that the same object can be shown again. Clicks run their handlers inside Guarded.
 */
#include "auxwin/driver_window.h"

#include <QCloseEvent>
#include <QPushButton>

#include "auxwin/button_actions.h"
#include "auxwin/ui_driver_window.h"
#include "ui/fonts_colours.h"
#include "ui/error_guard.h"
#include "ui/widgets.h"

namespace tvm::auxwin {

using namespace tvm::ui;

TFDB* FDB = nullptr;

TFDB::TFDB(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ui_(std::make_unique<Ui::TFDB>()) {
    // A form gives fonts in points of the screen it is opened on; the
    // controls are made in the window's.
    setFont(uiFont(8));
    ui_->setupUi(this);
    connect(ui_->Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(ui_->Button1); }); });
    connect(ui_->Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(ui_->Button2); }); });
    centerOnScreen(this);
}

TFDB::~TFDB() = default;

void TFDB::Button1Click(QObject*) { LancementSetupBD(); }

void TFDB::Button2Click(QObject*) {
    // Raised before accept(), which may itself send a close event that closeEvent would otherwise
    // refuse.
    closing_ = true;
    accept();
}

void TFDB::reject() {}

void TFDB::closeEvent(QCloseEvent* e) {
    if (closing_)
        e->accept();
    else
        e->ignore();
}

void TFDB::showEvent(QShowEvent* e) {
    closing_ = false;
    QDialog::showEvent(e);
}

}  // namespace tvm::auxwin
