// Vandrel for Windows: one window, no command line, nothing stored.

#include "engine/windows/job_process.h"
#include "ui/win32/main_window.h"

#include <windows.h>
#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    // DLLs from the system folder only, before anything loads one.
    vandrel::windows::RestrictDllSearch();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    vandrel::win32::MainWindow window;
    window.FormCreate();
    window.Show(showCommand);
    vandrel::win32::RunMessageLoop(window);
    // However the loop ended, the program ends with status 0.
    return 0;
}
