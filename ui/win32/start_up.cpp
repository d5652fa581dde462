#include "ui/win32/start_up.h"

#include "engine/platform/windows/job_process.h"
#include "engine/platform/errors.h"
#include "ui/win32/display_text.h"
#include "engine/platform/windows/short_names.h"
#include "engine/sets/set_names.h"
#include "ui/core/opening_patch.h"
#include "ui/win32/main_window.h"

#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <shellapi.h>

namespace vandrel::win32 {

namespace {

// The program's arguments as the system's byte strings; one the code pages
// cannot carry is left out, as a field would refuse it.
std::vector<std::string> Arguments()
{
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; words != nullptr && i < count; ++i) {
        const std::string ansi = windows::PathFromUserText(words[i]);
        if (ansi.find('\x1A') == std::string::npos && platform::PathFitsCodePages(ansi))
            arguments.push_back(ansi);
    }
    LocalFree(words);
    return arguments;
}

} // namespace

void OpenTheGivenPatch(MainWindow& window, const std::vector<std::string>& arguments, const std::string& programFolder)
{
    // The folder is read only when no argument names the patch.
    const std::vector<std::string> kitSets = arguments.empty() ? sets::ReadableSetsIn(programFolder)
                                                               : std::vector<std::string>();
    if (const std::optional<std::string> patch = PatchToOpenWith(arguments, kitSets))
        window.OpenWithPatch(*patch);
}

void PaintPendingWindows()
{
    MSG message;
    while (GetQueueStatus(QS_PAINT | QS_POSTMESSAGE | QS_SENDMESSAGE) != 0 &&
           PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int StartUp(int showCommand, AfterFirstPaint after)
{
    // DLLs from the system folder only, before anything loads one.
    windows::RestrictDllSearch();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    std::optional<MainWindow> window;
    try {
        window.emplace();
    } catch (const std::exception& error) {
        // A program folder that cannot be named for the jobs (no short name
        // on the disk): the user learns why, instead of a silent end.
        MessageBoxW(nullptr, WideFromUtf8(WithClosingStop(error.what())).c_str(), L"Vandrel", MB_ICONERROR | MB_OK);
        return 1;
    }
    window->PrepareAtCreation();
    window->Show(showCommand);
    OpenTheGivenPatch(*window, Arguments(), window->ProgramFolderPath());
    if (after == AfterFirstPaint::Quit) {
        PaintPendingWindows();
        return 0;
    }
    RunMessageLoop(*window);
    // However the loop ended, the program ends with status 0.
    return 0;
}

} // namespace vandrel::win32
