#pragma once

namespace vandrel {

// One channel of a linear cross-fade: `weight` (0..255) is the share of
// `to`, rounded to the nearest step. On premultiplied pixels, mixing every
// channel (alpha included) this way is a true cross-fade.
constexpr int MixChannel(int from, int to, int weight) {
  return (from * (255 - weight) + to * weight + 127) / 255;
}

}  // namespace vandrel
