// Vandrel: makes and applies binary delta patches with the xdelta3 encoder.
// Started without arguments it opens its window, which reads no command
// line, no environment and no settings; with arguments it is the command
// line (`vandrel make`, `vandrel apply`), which shows no window and needs no
// display.

#include "ui/cli/posix_console.h"
#include "ui/qt/main_window.h"
#include "ui/qt/start_up.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc > 1)
        return vandrel::cli::RunOnPosixConsole(std::vector<std::string>(argv + 1, argv + argc), VANDREL_VERSION);
    QApplication app(argc, argv);
    vandrel::MainWindow window;
    vandrel::StartUp(window);
    // 0, or 128 + the signal's number after a termination signal.
    return app.exec();
}
