#pragma once
// Where the window goes on the screen: its fixed place, unless part of it
// (frame included) would lie outside the screen's available area; then it is
// moved just far enough to be wholly visible. A window larger than the area
// keeps its top-left corner inside it, so the title bar stays reachable.

namespace vandrel {

struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenRect&) const = default;
};

// The window's frame at its fixed place, and the screen's available area,
// both in the same (logical) pixels; returns the frame's top-left corner.
struct ScreenPoint {
    int x = 0;
    int y = 0;

    bool operator==(const ScreenPoint&) const = default;
};

ScreenPoint PlaceOnScreen(const ScreenRect& frame, const ScreenRect& available);

} // namespace vandrel
