// Vandrel's start-up exactly as the program's main() does it, ended after the
// window's first paint, for bench_startup to time.

#include "quit_on_first_paint.h"

#include "ui/cli/command_line.h"
#include "ui/cli/posix_console.h"
#include "ui/core/opening_patch.h"
#include "ui/qt/main_window.h"
#include "ui/qt/start_up.h"

#include <QApplication>

#include <filesystem>
#include <optional>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && !vandrel::cli::OpensTheWindow(arguments))
        return vandrel::cli::RunOnPosixConsole(arguments, "bench");
    QApplication app(argc, argv);
    vandrel::MainWindow window;
    vandrel::StartUp(window);
    if (const std::optional<std::string> patch = vandrel::PatchToOpenWith(arguments, {}))
        window.OpenWithPatch(std::filesystem::absolute(*patch).lexically_normal().string());
    vandrel::bench::QuitOnFirstPaint::Watch(&window);
    return app.exec();
}
