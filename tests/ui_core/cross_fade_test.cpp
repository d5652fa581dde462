// One channel of the help page's cross-fades.
#include "ui/core/help/cross_fade.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

// The cases fix the rounding: mixing 0 toward 1 at weight 127 is 127/255, just under half, so the
// result is 0; at weight 128 it is just over half, so the result is 1.
TEST(CrossFade, WeightIsTheShareOfTheNewValueRounded)
{
    const struct {
        int from, to, weight, expected;
    } cases[] = {
        {0, 255, 0, 0}, {0, 255, 255, 255}, {200, 100, 0, 200}, {200, 100, 255, 100},
        {0, 255, 128, 128}, {0, 1, 127, 0}, {0, 1, 128, 1}, {255, 0, 10, 245},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MixChannel(c.from, c.to, c.weight), c.expected) << c.from << ' ' << c.to << ' ' << c.weight;
}

} // namespace
} // namespace vandrel
