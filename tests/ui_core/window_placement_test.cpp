// The window keeps its fixed place unless part of it, frame included, would
// lie outside the screen's available area; then it moves just far enough.
#include "ui/core/window_placement.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

struct PlacementCase {
    const char* name;
    ScreenRect frame;
    ScreenRect available;
    ScreenPoint expected;
};

TEST(WindowPlacement, FixedPlaceUnlessPartOfTheWindowIsOffTheScreen)
{
    // The window's frame at its fixed place: client 443 x 292 at 257, 291,
    // with a 1-pixel border and a 22-pixel title bar.
    const ScreenRect fixed{256, 268, 445, 316};
    const PlacementCase cases[] = {
        {"1920 x 1080 at scale 1: stays", fixed, {0, 0, 1920, 1040}, {256, 268}},
        {"1920 x 1080 at scale 2 (960 x 540 logical, 40-pixel panel): moves up", fixed, {0, 0, 960, 520},
         {256, 204}},
        {"exactly touching the bottom edge: stays", fixed, {0, 0, 800, 584}, {256, 268}},
        {"one pixel over the bottom edge: moves one pixel", fixed, {0, 0, 800, 583}, {256, 267}},
        {"too narrow: moves left", fixed, {0, 0, 640, 1000}, {195, 268}},
        {"a panel at the top and left: moves right and down", {0, 0, 445, 316}, {48, 32, 1000, 700}, {48, 32}},
        {"a second screen to the right: keeps its offset inside it", {1000, 268, 445, 316}, {1920, 0, 1280, 1024},
         {1920, 268}},
        {"larger than the screen: top-left corner stays on it", fixed, {0, 0, 400, 300}, {0, 0}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceOnScreen(c.frame, c.available), c.expected);
    }
}

} // namespace
} // namespace vandrel
