// Vandrel: makes and applies binary delta patches with the xdelta3 encoder.
// The program reads no command line, no environment and no settings.

#include "ui/qt/main_window.h"
#include "ui/qt/start_up.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vandrel::MainWindow window;
    vandrel::StartUp(window);
    // 0, or 128 + the signal's number after a termination signal.
    return app.exec();
}
