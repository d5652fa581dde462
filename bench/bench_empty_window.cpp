// The baseline for bench_startup: a bare Qt window of the main window's size,
// ended after its first paint.

#include "quit_on_first_paint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(443, 292);
    window.show();
    vandrel::bench::QuitOnFirstPaint::Watch(&window);
    return app.exec();
}
