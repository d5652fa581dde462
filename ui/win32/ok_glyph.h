#pragma once
// The green check mark of the two command buttons, drawn at the window's DPI
// to the right of the caption; grey while the button is disabled.

#include <windows.h>
#include <commctrl.h>

namespace vandrel::win32 {

// An image list for BCM_SETIMAGELIST: normal, hot, pressed, disabled,
// defaulted and stylus-hot pictures, each `size` pixels square.
HIMAGELIST CreateOkGlyphList(int size);

} // namespace vandrel::win32
