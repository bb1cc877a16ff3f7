// tvmicon: the program's logo as the icons of the desktop menu, in the
// hicolor layout under OUTDIR: a scalable one, OUT/scalable/apps/installtvm.svg
// (the logo's pixels as squares), and one PNG per size,
// OUT/<N>x<N>/apps/installtvm.png.
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "ui/logo.h"

namespace {

// Each row of the logo as runs of one colour, one <rect> a run; edges kept
// sharp at every scale.
QByteArray svgOf(const QImage& logo) {
    const int w = logo.width(), h = logo.height();
    QByteArray svg = QStringLiteral(
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                         "viewBox=\"0 0 %1 %1\" shape-rendering=\"crispEdges\">\n"
                         "<g transform=\"translate(%2 %3)\">\n")
                         .arg(qMax(w, h))
                         .arg((qMax(w, h) - w) / 2)
                         .arg((qMax(w, h) - h) / 2)
                         .toUtf8();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w;) {
            const QRgb c = logo.pixel(x, y);
            int end = x + 1;
            while (end < w && logo.pixel(end, y) == c) ++end;
            if (qAlpha(c) > 0)
                svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"1\" fill=\"#%4\"/>\n")
                           .arg(x)
                           .arg(y)
                           .arg(end - x)
                           .arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                           .toUtf8();
            x = end;
        }
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

bool write(const QString& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir + QLatin1Char('/') + name);
    return QDir().mkpath(dir) && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tvmicon OUTDIR\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QImage logo = tvm::ui::TavelmoLogo();
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!write(out + QStringLiteral("/scalable/apps"), QStringLiteral("installtvm.svg"), svgOf(logo))) {
        std::fprintf(stderr, "tvmicon: cannot write %s/scalable/apps/installtvm.svg\n", argv[1]);
        return 1;
    }
    for (int size : {16, 32, 48, 64, 128, 256}) {
        // The logo is not square: centred on a transparent square. From its
        // own size up it is scaled in whole steps so that its lines stay
        // sharp; below it, smoothly.
        QImage icon(size, size, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        const int scale = size / tvm::ui::kLogoWidth;
        const QImage scaled = scale >= 1 ? logo.scaled(logo.width() * scale, logo.height() * scale)
                                         : logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter p(&icon);
        p.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
        p.end();
        const QString dir = out + QStringLiteral("/%1x%1/apps").arg(size);
        if (!QDir().mkpath(dir) || !icon.save(dir + QStringLiteral("/installtvm.png"))) {
            std::fprintf(stderr, "tvmicon: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
