#pragma once
// Fonts of the window. The described faces ("MS Sans Serif") cannot show
// Chinese, so the window asks the system for a face that can, at the same
// pixel height.

#include <windows.h>

#include <string>

namespace vandrel::win32 {

// The first installed face of a list of common Chinese faces; else the face
// of the system's default GUI font.
const std::wstring& ChineseFaceName();

// The window font at `dpi`: height -11 at 96 DPI. Smoothed text when `smooth`.
HFONT CreateWindowFont(unsigned dpi, bool smooth = false);

// Deletes a font when it goes out of scope or is replaced.
class FontHandle final {
public:
    FontHandle() = default;
    explicit FontHandle(HFONT font) : m_font(font) {}
    ~FontHandle() { Reset(); }
    FontHandle(const FontHandle&) = delete;
    FontHandle& operator=(const FontHandle&) = delete;
    void Reset(HFONT font = nullptr)
    {
        if (m_font)
            DeleteObject(m_font);
        m_font = font;
    }
    HFONT Get() const { return m_font; }

private:
    HFONT m_font = nullptr;
};

} // namespace vandrel::win32
