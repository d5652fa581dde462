// Writes a picture of the window as a BMP file, to look at the layout and the
// fonts without a Windows desktop:
//   vandrel_win32_snapshot OUT.bmp PAGE [ORIGINAL TARGET PATCH]
// PAGE is 0, 1 or 2; the optional texts fill the page's three fields.

#include "ui/win32/main_window.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Pump(DWORD milliseconds)
{
    // Dispatches every queued message, then sleeps 10 ms, until the given time has passed, so that
    // timers and animations keep running.
    const DWORD end = GetTickCount() + milliseconds;
    while (GetTickCount() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

bool WriteBmp(const wchar_t* path, HWND window)
{
    RECT frame;
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    // Negative height gives a top-down 32-bit section, whose rows need no padding, so the pixel
    // bytes are exactly width * height * 4.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Copies from the screen, not from the window, so the picture is whatever is visible inside
    // the window's frame rectangle.
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    // The blit must be finished before the section's bits are read for the file.
    GdiFlush();

    BITMAPFILEHEADER file{};
    const DWORD size = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    // The BMP signature; the pixels follow straight after the two headers, with no colour table.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + size;
    FILE* out = _wfopen(path, L"wb");
    bool written = out && fwrite(&file, sizeof file, 1, out) == 1 &&
                   fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 && fwrite(bits, size, 1, out) == 1;
    // A failed close also counts as a failed write.
    if (out)
        written = fclose(out) == 0 && written;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vandrel_win32_snapshot OUT.bmp PAGE [TEXT1 TEXT2 TEXT3]\n");
        // Exit codes: 2 for wrong usage, 1 when the file cannot be written, 0 otherwise.
        return 2;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    vandrel::win32::MainWindow window;
    window.Show(SW_SHOWNORMAL);
    const int page = _wtoi(argv[2]);
    HWND tabs = window.Control(vandrel::win32::kIdPageTabs);
    TabCtrl_SetCurSel(tabs, page);
    // Selecting a tab by message sends no TCN_SELCHANGE, so the window is told by hand to show the
    // chosen page.
    NMHDR change{tabs, static_cast<UINT_PTR>(vandrel::win32::kIdPageTabs), static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(window.Handle(), WM_NOTIFY, change.idFrom, reinterpret_cast<LPARAM>(&change));
    // Field identifiers run three per page in page order, so page 1 fills 204 to 206.
    for (int field = 0; field < 3 && field + 3 < argc; ++field)
        SetWindowTextW(window.Control(vandrel::win32::kIdFirstField + page * 3 + field), argv[field + 3]);
    // Past the help text's first rest, so that it has begun to move.
    Pump(page == 2 ? 3000 : 600);
    return WriteBmp(argv[1], window.Handle()) ? 0 : 1;
}
