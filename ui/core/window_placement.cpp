#include "ui/core/window_placement.h"

#include <algorithm>

namespace vandrel {

namespace {

// One axis: the shortest move that brings [start, start + length) inside
// [low, low + room), or onto `low` when it cannot fit.
int Fit(int start, int length, int low, int room)
{
    const int high = low + room;
    if (start + length > high)
        start = high - length;
    return std::max(start, low);
}

} // namespace

ScreenPoint PlaceOnScreen(const ScreenRect& frame, const ScreenRect& available)
{
    return {Fit(frame.left, frame.width, available.left, available.width),
            Fit(frame.top, frame.height, available.top, available.height)};
}

} // namespace vandrel
