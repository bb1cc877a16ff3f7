#include "ui/logo.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tvm::ui {

// Three screens joined to a server on a blue ground, under a yellow "T":
// the suite administers the computers of one school network.
QImage TavelmoLogo() {
    QImage img(kLogoWidth, kLogoHeight, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, kLogoHeight);
    sky.setColorAt(0.0, QColor(20, 60, 160));
    sky.setColorAt(1.0, QColor(0, 20, 70));
    p.fillRect(img.rect(), sky);

    // Network cable.
    p.setPen(QPen(QColor(0, 220, 0), 1.5));
    p.drawLine(QPointF(7, 34), QPointF(38, 34));
    for (qreal x : {7.0, 22.5, 38.0}) p.drawLine(QPointF(x, 29), QPointF(x, 34));

    // Three small screens.
    for (qreal x : {2.0, 17.5, 33.0}) {
        p.setPen(QPen(QColor(230, 230, 230), 1));
        p.setBrush(QColor(40, 40, 40));
        p.drawRect(QRectF(x, 21, 10, 8));
        p.setBrush(QColor(120, 200, 255));
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(x + 1.5, 22.5, 7, 5));
    }

    // The "T" of the suite.
    QPainterPath t;
    t.addRect(QRectF(8, 3, 29, 5));
    t.addRect(QRectF(19.5, 3, 6, 15));
    p.setPen(QPen(QColor(120, 60, 0), 1));
    p.setBrush(QColor(255, 220, 0));
    p.drawPath(t.simplified());

    // Ground line.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 0));
    p.drawRect(QRectF(0, 39, kLogoWidth, 4));
    p.end();
    return img;
}

}  // namespace tvm::ui
