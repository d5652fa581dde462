#pragma once

#include <QRgb>

namespace vandrel {

// Per-channel linear mix of two pixels, alpha included; `weight` (0..255) is
// the share of `to`. On premultiplied pixels this is a true cross-fade.
inline QRgb MixPixel(QRgb from, QRgb to, int weight) {
  const int keep = 255 - weight;
  const auto mix = [&](int a, int b) { return (a * keep + b * weight + 127) / 255; };
  return qRgba(mix(qRed(from), qRed(to)), mix(qGreen(from), qGreen(to)),
               mix(qBlue(from), qBlue(to)), mix(qAlpha(from), qAlpha(to)));
}

}  // namespace vandrel
