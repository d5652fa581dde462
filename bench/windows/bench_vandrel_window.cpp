// Vandrel.exe's start-up up to its first paint, then the process ends: the
// same start-up function the program runs.

#include "ui/win32/start_up.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    return vandrel::win32::StartUp(showCommand, vandrel::win32::AfterFirstPaint::Quit);
}
