#include "auxwin/driver_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "auxwin/button_actions.h"
#include "ui/cp1252.h"
#include "ui/fonts_colours.h"
#include "ui/error_guard.h"
#include "ui/widgets.h"

namespace tvm::auxwin {

using namespace tvm::ui;

TFDB* FDB = nullptr;

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const std::string& text, int top, int height) {
    auto* label = new QLabel(qs(text), parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label, 16, top, 505, height);
    return label;
}

}  // namespace

TFDB::TFDB(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("FDB");
    setWindowTitle(qs("Information"));
    setFont(uiFont(8));
    setFixedSize(536, 202);

    Label1 = makeLabel(this, "Label1",
                       "Tavelmo permet l'importation des donn\xE9"
                       "es \xE9l\xE8ves \xE0 partir d'une base de donn\xE9"
                       "es.",
                       16, 14);
    Label2 = makeLabel(this, "Label2",
                       "Pour utiliser cette fonctionnalit\xE9, il faut avoir pr\xE9sent sur l'ordinateur les pilotes "
                       "BDE. Vous pouvez les installer en appuyant sur le bouton \"Installer BD\".",
                       48, 42);
    Label3 = makeLabel(this, "Label3",
                       "Note: L'installation des pilotes s'effectue uniquement sur  l'ordinateur d'ou est lanc\xE9"
                       "e "
                       "l'op\xE9ration.",
                       104, 28);

    Button1 = new QPushButton(qs("Installer BD"), this);
    Button1->setObjectName("Button1");
    place(Button1, 32, 160, 97, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(Button1); }); });

    Button2 = new QPushButton(qs("Continuer"), this);
    Button2->setObjectName("Button2");
    place(Button2, 208, 160, 105, 33);
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(Button2); }); });

    centerOnScreen(this);
}

void TFDB::Button1Click(QObject*) { LancementSetupBD(); }

void TFDB::Button2Click(QObject*) {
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
