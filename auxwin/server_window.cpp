#include "auxwin/server_window.h"

#include <QLabel>
#include <QPushButton>

#include "ui/cp1252.h"
#include "ui/fonts_colours.h"
#include "ui/error_guard.h"
#include "ui/widgets.h"

namespace tvm::auxwin {

using namespace tvm::ui;

TFinfoServer* FinfoServer = nullptr;

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const char* text, int top, int height, bool bold = false) {
    auto* label = new QLabel(qs(text), parent);
    label->setObjectName(name);
    label->setFont(uiFont(8, bold));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label, 16, top, 511, height);
    return label;
}

}  // namespace

TFinfoServer::TFinfoServer(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("FinfoServer");
    setWindowTitle(qs("FinfoServer"));
    setFont(uiFont(8));
    setFixedSize(543, 183);

    Label1 = makeLabel(this, "Label1", "Qu'est-ce qu'un serveur ?", 8, 14, true);
    Label2 = makeLabel(this, "Label2",
                       "Un serveur est un ordinateur qui g\xE8re le fonctionnenemt de l'ensemble des ordinateurs que "
                       "constitue le r\xE9seau.",
                       26, 28);
    Label3 = makeLabel(this, "Label3",
                       "Cet ordinateur doit toujours \xEAtre le premier allum\xE9 et le dernier \xE9teind.", 56, 14);
    Label4 = makeLabel(this, "Label4",
                       "Si cet ordinateur n'\xE9tait pas allum\xE9, vos ordinateurs connect\xE9s en r\xE9seau "
                       "fonctionneraient de mani\xE8re individuelle comme avant l'installation de Tavelmo.",
                       74, 28);
    Label5 = makeLabel(this, "Label5",
                       "Mais certains des logiciels compatibles \xE0 Tavelmo pourraient ne pas fonctionner.", 104, 14);

    Button1 = new QPushButton(qs("OK"), this);
    Button1->setObjectName("Button1");
    place(Button1, 216, 136, 121, 33);
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(Button1); }); });

    centerOnScreen(this);
}

void TFinfoServer::Button1Click(QObject*) { accept(); }

}  // namespace tvm::auxwin
