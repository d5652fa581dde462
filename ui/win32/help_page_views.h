#pragma once
// The help page's two animated texts, painted with GDI: the scrolling help
// text and the fading credit lines. Each text is drawn once, smoothed, into
// an off-screen picture; a frame only copies and blends rows of it into a
// second buffer that is then put on the screen in one piece. The motion comes
// from the toolkit-free models, one timer message per step; steps that fall
// due while the thread is busy are not made up.

#include "ui/core/help/fade_model.h"
#include "ui/core/help/scroll_model.h"
#include "ui/win32/fonts.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vandrel::win32 {

// A 32-bit top-down picture that GDI can draw into.
class Picture final {
public:
    Picture() = default;
    Picture(int width, int height);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    Picture(Picture&& other) noexcept;
    Picture& operator=(Picture&& other) noexcept;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    HDC Dc() const { return m_dc; }
    std::uint32_t* Row(int y) const { return m_bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width); }
    void Fill(COLORREF colour);

private:
    void Release() noexcept;
    int m_width = 0;
    int m_height = 0;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    std::uint32_t* m_bits = nullptr;
};

class ScrollTextView final {
public:
    ScrollTextView(HWND parent, int id, std::vector<std::wstring> lines);
    HWND Handle() const { return m_window; }
    void ApplyDpi(unsigned dpi);
    const ScrollModel& Model() const { return m_model; }

    void Paint(HDC target);
    void Step();

private:
    void Render();
    void DrawPicture();

    HWND m_window = nullptr;
    std::vector<std::wstring> m_lines;
    ScrollModel m_model;
    unsigned m_dpi = 96;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
    int m_rowPitch = 0;
    std::vector<int> m_lineTops;
    Picture m_picture;
    Picture m_frame;
};

class FadeTextView final {
public:
    FadeTextView(HWND parent, int id, std::vector<std::wstring> lines);
    HWND Handle() const { return m_window; }
    void ApplyDpi(unsigned dpi);
    const FadeModel& Model() const { return m_model; }

    void Paint(HDC target);
    void Step();

private:
    void Render();

    HWND m_window = nullptr;
    std::vector<std::wstring> m_lines;
    FadeModel m_model;
    unsigned m_dpi = 96;
    std::vector<Picture> m_linePictures;
    Picture m_frame;
};

// Both texts on the help page.
class HelpPageViews final {
public:
    HelpPageViews(HWND page, int scrollId, int fadeId, std::vector<std::wstring> helpLines,
                  std::vector<std::wstring> creditLines);
    static void RegisterClasses(HINSTANCE instance);
    void ApplyDpi(unsigned dpi);
    void Place(unsigned dpi);
    // True for the two texts' windows, whose timer messages move them.
    bool Owns(HWND window) const;
    ScrollTextView& Scroll() { return m_scroll; }
    FadeTextView& Fade() { return m_fade; }

private:
    ScrollTextView m_scroll;
    FadeTextView m_fade;
};

} // namespace vandrel::win32
