// What the texts of the information window cost to show, whatever shows
// them: bench/minimal_qt.cpp's window with the texts of that window's form
// that are in view at its first paint drawn straight onto it, each in the
// font of its control and near its place, with the installer's fonts and
// its reading of the font configuration on a thread of its own
// (ui/fonts_colours.cpp, ui/font_preload.cpp), and no controls, frames or
// style. bench/startup_bench.sh counts its instructions (INSTR=1) as a
// floor for the installer's first paint.
#include <iterator>

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "form_texts.h"  // kFormTexts: the form's texts, in its order (made by the bench from the .ui)
#include "ui/font_preload.h"
#include "ui/fonts_colours.h"

namespace {

// The form's texts: its title, Panel1, Label1, Memo1, Label2, Memo2, Button1,
// Label13.
static_assert(std::size(kFormTexts) == 8, "the information window's form changed: see the texts below");
QString text(int i) { return QString::fromUtf8(kFormTexts[i]); }

class Floor : public QWidget {
protected:
    bool event(QEvent* e) override {
        // Where the installer waits for the configuration: just before its
        // first texts are measured.
        if (e->type() == QEvent::ShowToParent) tvm::ui::waitForFontConfig();
        return QWidget::event(e);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont regular = tvm::ui::uiFont(8);
        const QFont bold = tvm::ui::uiFont(8, true);
        p.fillRect(QRect(0, 0, 550, 33), tvm::ui::kYellow);
        p.setFont(bold);
        p.drawText(QRect(0, 0, 550, 33), Qt::AlignCenter, text(1));
        p.setPen(tvm::ui::kRed);
        p.drawText(QRect(17, 50, 400, 13), Qt::AlignLeft, text(2));
        p.drawText(QRect(17, 234, 400, 13), Qt::AlignLeft, text(4));
        p.fillRect(QRect(384, 421, 147, 13), Qt::white);
        p.setPen(Qt::blue);
        p.drawText(QRect(384, 421, 147, 13), Qt::AlignLeft, text(7));
        p.setPen(Qt::black);
        p.setFont(regular);
        memo(p, QRect(17, 74, 511, 143), text(3));
        memo(p, QRect(17, 258, 511, 143), text(5));
        p.drawText(QRect(225, 414, 89, 33), Qt::AlignCenter, text(6));
    }

private:
    // A memo's lines that are in view, one under the other as a memo spaces
    // them.
    static void memo(QPainter& p, const QRect& r, const QString& all) {
        p.fillRect(r, Qt::white);
        const QFontMetricsF m(p.font());
        qreal y = r.top() + 4;
        for (const QString& line : all.split(QLatin1Char('\n'))) {
            if (y >= r.bottom()) break;
            p.drawText(QPointF(r.left() + 4, y + m.ascent()), line);
            y += m.lineSpacing();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    tvm::ui::FontConfigPreload fonts;
    QApplication app(argc, argv);
    fonts.applicationReady(tvm::ui::uiFont(8));
    QApplication::setFont(tvm::ui::uiFont(8));
    Floor w;
    w.setWindowTitle(text(0));
    w.setFixedSize(550, 453);
    tvm::ui::firstWindowShowing();
    w.show();
    return QApplication::exec();
}
