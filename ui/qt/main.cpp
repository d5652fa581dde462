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
    app.exec();
    return 0;
}
