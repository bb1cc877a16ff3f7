#include "auxwin/server_window.h"

#include <QLabel>
#include <QPushButton>

#include "auxwin/ui_server_window.h"
#include "ui/fonts_colours.h"
#include "ui/error_guard.h"
#include "ui/widgets.h"

namespace tvm::auxwin {

using namespace tvm::ui;

TFinfoServer* FinfoServer = nullptr;

TFinfoServer::TFinfoServer(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TFinfoServer>()) {
    // The controls are made in the window's font.
    setFont(uiFont(8));
    ui_->setupUi(this);
    setFonts();
    connect(ui_->Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(ui_->Button1); }); });
    centerOnScreen(this);
}

TFinfoServer::~TFinfoServer() = default;

// A form gives fonts in points of the screen it is opened on; each label
// has its own, the first in bold.
void TFinfoServer::setFonts() {
    for (QLabel* label : {ui_->Label1, ui_->Label2, ui_->Label3, ui_->Label4, ui_->Label5})
        label->setFont(uiFont(8, label == ui_->Label1));
}

void TFinfoServer::Button1Click(QObject*) { accept(); }

}  // namespace tvm::auxwin
