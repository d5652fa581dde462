// Vandrel: makes and applies binary delta patches with the xdelta3 encoder.
// The program reads no command line, no environment and no settings.

#include "ui/main_window.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // Past a file-size limit a write must fail with an error the user is
    // shown, not end the program; jobs' processes get default handling back.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // The title names the task-bar entry and captions the plain and the
    // error boxes. No display name: Qt would append it to every box's caption.
    QApplication::setApplicationName(QStringLiteral("Vandrel"));

    vandrel::TFrmMain window;
    vandrel::FrmMain = &window;
    window.FormCreate();
    window.show();
    app.exec();
    return 0;
}
