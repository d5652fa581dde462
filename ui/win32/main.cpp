// Vandrel for Windows: one window, no command line, nothing stored.

#include "ui/win32/start_up.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    return vandrel::win32::StartUp(showCommand);
}
