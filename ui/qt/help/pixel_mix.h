#pragma once

#include <QRgb>

#include "ui/core/help/cross_fade.h"

namespace vandrel {

// Per-channel linear mix of two pixels, alpha included; `weight` (0..255) is
// the share of `to`.
inline QRgb MixPixel(QRgb from, QRgb to, int weight) {
  return qRgba(MixChannel(qRed(from), qRed(to), weight), MixChannel(qGreen(from), qGreen(to), weight),
               MixChannel(qBlue(from), qBlue(to), weight), MixChannel(qAlpha(from), qAlpha(to), weight));
}

}  // namespace vandrel
