#pragma once
// The window's fixed layout in pixels of a 96 dots-per-inch screen. Every
// figure is scaled by the window's DPI when it is placed, so that 192 DPI
// gives exactly twice these rectangles.

namespace vandrel::win32 {

struct LayoutRect final {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend constexpr bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

namespace layout {

inline constexpr int kBaseDpi = 96;
inline constexpr int kClientWidth = 443;
inline constexpr int kClientHeight = 292;
// Where the window's client area opens on the screen.
inline constexpr int kWindowLeft = 257;
inline constexpr int kWindowTop = 291;

// In the window's client area.
inline constexpr LayoutRect kPageTabs{0, 0, 443, 273};
inline constexpr LayoutRect kStatusBar{0, 273, 443, 19};
inline constexpr int kEncoderPanelWidth = 160;

// In a page's client area (the page control's display area).
inline constexpr LayoutRect kPageFrame{8, 8, 419, 161};
inline constexpr LayoutRect kFields[3] = {{72, 32, 289, 21}, {72, 80, 289, 21}, {72, 128, 289, 21}};
inline constexpr LayoutRect kBrowseButtons[3] = {{376, 32, 33, 25}, {376, 80, 33, 25}, {376, 128, 33, 25}};
inline constexpr LayoutRect kCommandButton{136, 184, 161, 49};
// In the group box: the make-patch page's first label sits one pixel lower
// than the apply-patch page's.
inline constexpr LayoutRect kMakeLabels[3] = {{8, 25, 48, 15}, {8, 72, 48, 15}, {8, 120, 48, 15}};
inline constexpr LayoutRect kApplyLabels[3] = {{8, 24, 48, 15}, {8, 72, 48, 15}, {8, 120, 48, 15}};
// On the help page.
inline constexpr LayoutRect kScrollText{24, 16, 383, 177};
inline constexpr LayoutRect kFadeText{336, 216, 89, 25};

// Window font: 8 points, 11 pixels without internal leading at 96 DPI.
inline constexpr int kFontHeight = -11;

} // namespace layout

// The DPI to lay out at: a reported 0 (GetDpiForWindow and the like fail
// that way, as under Wine without a display) counts as the base DPI.
constexpr unsigned UsableDpi(unsigned dpi)
{
    return dpi == 0 ? static_cast<unsigned>(layout::kBaseDpi) : dpi;
}

// `value` at `dpi`, rounded as the system rounds (MulDiv).
constexpr int Scaled(int value, unsigned dpi)
{
    const long long product = static_cast<long long>(value) * dpi;
    const long long half = layout::kBaseDpi / 2;
    return static_cast<int>(product >= 0 ? (product + half) / layout::kBaseDpi
                                         : -((-product + half) / layout::kBaseDpi));
}

constexpr LayoutRect Scaled(const LayoutRect& rect, unsigned dpi)
{
    return {Scaled(rect.left, dpi), Scaled(rect.top, dpi), Scaled(rect.width, dpi), Scaled(rect.height, dpi)};
}

} // namespace vandrel::win32
