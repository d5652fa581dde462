/*
 * Provides the help page's font and two pixel scanners. Both scanners grow a rectangle one pixel
 * at a time, so an image with no matching pixel gives an empty QRect.
 */
#include "help_test_support.h"

#include <algorithm>

namespace vandrel::test {

QFont HelpFont() {
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(11);
  return font;
}

QRect InkBounds(const QImage& image, int firstRow, int lastRow, QRgb background) {
  QRect bounds;
  // Rows are clamped to the image, so out-of-range row limits are harmless.
  for (int y = std::max(0, firstRow); y <= std::min(lastRow, image.height() - 1); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & RGB_MASK) != (background & RGB_MASK)) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

QRect OpaqueBounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

}  // namespace vandrel::test
