// Vandrel: makes and applies binary delta patches with the xdelta3 encoder.
// Started without arguments it opens its window, which reads no
// environment and no settings; with one file or folder as its argument (a
// double-click on a set) the window opens on its apply page with it as the
// patch. With a command it is the command line (`vandrel make`, `vandrel
// apply`), which shows no window and needs no display.

#include "ui/cli/posix_console.h"
#include "ui/qt/main_window.h"
#include "ui/qt/start_up.h"

#include "ui/cli/command_line.h"
#include "ui/core/opening_patch.h"

#include <QApplication>

#include <filesystem>
#include <optional>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && !vandrel::cli::OpensTheWindow(arguments))
        return vandrel::cli::RunOnPosixConsole(arguments, VANDREL_VERSION);
    QApplication app(argc, argv);
    vandrel::MainWindow window;
    vandrel::StartUp(window);
    // The program's folder is no kit's: only an argument opens a patch.
    if (const std::optional<std::string> patch = vandrel::PatchToOpenWith(arguments, {}))
        window.OpenWithPatch(std::filesystem::absolute(*patch).lexically_normal().string());
    // 0, or 128 + the signal's number after a termination signal.
    return app.exec();
}
