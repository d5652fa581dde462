/*
 * Draws an anti-aliased check mark into premultiplied 32-bit bitmaps and packs six copies into an
 * image list, one per button state, with only the disabled picture in the system's grey text
 * colour. Each pixel's alpha comes from the distance of its centre to the two-segment stroke.
 */
#include "ui/win32/ok_glyph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vandrel::win32 {
namespace {

struct Point final {
    double x;
    double y;
};

double DistanceToSegment(Point p, Point a, Point b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    // t is where p projects onto the line through a and b, as a fraction of the segment, clamped
    // so the nearest point stays between the ends; a=(0,0), b=(4,0), p=(6,3) gives t=1.5, clamped
    // to 1, and a distance of hypot(2,3).
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// A premultiplied 32-bit picture of the check mark in `colour`.
HBITMAP CheckMark(int size, COLORREF colour)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    // A negative height makes the rows run top down, so row y starts at pixels[y * size].
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    auto* pixels = static_cast<std::uint32_t*>(bits);
    // The stroke on a 16-unit grid: down to the corner, then up to the right.
    const double unit = size / 16.0;
    const Point start{2.5 * unit, 8.5 * unit}, corner{6.5 * unit, 12.5 * unit}, end{13.5 * unit, 3.5 * unit};
    const double halfWidth = 1.5 * unit;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Point centre{x + 0.5, y + 0.5};
            const double distance =
                std::min(DistanceToSegment(centre, start, corner), DistanceToSegment(centre, corner, end));
            // One pixel of smoothing at the stroke's edge.
            const double coverage = std::clamp(halfWidth + 0.5 - distance, 0.0, 1.0);
            const auto alpha = static_cast<std::uint32_t>(std::lround(coverage * 255));
            const auto scale = [&](unsigned channel) { return channel * alpha / 255; };
            pixels[y * size + x] = alpha << 24 | scale(GetRValue(colour)) << 16 | scale(GetGValue(colour)) << 8 |
                                   scale(GetBValue(colour));
        }
    }
    return bitmap;
}

} // namespace

HIMAGELIST CreateOkGlyphList(int size)
{
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32, 6, 0);
    const COLORREF green = RGB(0, 128, 0);
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    // Index 3, the disabled picture, is the grey one; the order follows the header's list of
    // button states.
    for (COLORREF colour : {green, green, green, grey, green, green}) {
        HBITMAP picture = CheckMark(size, colour);
        ImageList_Add(list, picture, nullptr);
        DeleteObject(picture);
    }
    return list;
}

} // namespace vandrel::win32
