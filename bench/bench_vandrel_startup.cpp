// Vandrel's start-up exactly as the program's main() does it, ended after the
// window's first paint, for bench_startup to time.

#include "quit_on_first_paint.h"

#include "ui/main_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vandrel"));

    vandrel::TFrmMain window;
    vandrel::FrmMain = &window;
    window.FormCreate();
    window.show();
    vandrel::bench::QuitOnFirstPaint::Watch(&window);
    return app.exec();
}
