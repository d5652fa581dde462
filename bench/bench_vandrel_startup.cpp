// Vandrel's start-up exactly as the program's main() does it, ended after the
// window's first paint, for bench_startup to time.

#include "quit_on_first_paint.h"

#include "ui/cli/posix_console.h"
#include "ui/qt/main_window.h"
#include "ui/qt/start_up.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc > 1)
        return vandrel::cli::RunOnPosixConsole(std::vector<std::string>(argv + 1, argv + argc), "bench");
    QApplication app(argc, argv);
    vandrel::MainWindow window;
    vandrel::StartUp(window);
    vandrel::bench::QuitOnFirstPaint::Watch(&window);
    return app.exec();
}
