// tvmicon: the program's logo as the PNG icons of the desktop menu, one per
// hicolor size: OUT/<N>x<N>/apps/installtvm.png.
#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "ui/logo.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tvmicon OUTDIR\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QImage logo = tvm::ui::TavelmoLogo();
    for (int size : {48, 128}) {
        // The logo is not square: centred on a transparent square, scaled
        // up in whole steps so that its lines stay sharp.
        QImage icon(size, size, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        const int scale = size / tvm::ui::kLogoWidth;
        const QImage scaled = logo.scaled(logo.width() * scale, logo.height() * scale);
        QPainter p(&icon);
        p.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
        p.end();
        const QString dir = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/%1x%1/apps").arg(size);
        if (!QDir().mkpath(dir) || !icon.save(dir + QStringLiteral("/installtvm.png"))) {
            std::fprintf(stderr, "tvmicon: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
