// The floor bench/startup_bench.sh compares the installer's start with: a Qt
// Widgets program that shows one empty window of the information window's
// size, and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("minimal"));
    w.setFixedSize(550, 453);
    w.show();
    return QApplication::exec();
}
