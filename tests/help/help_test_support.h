#pragma once

#include <QFont>
#include <QImage>
#include <QRect>

namespace vandrel::test {

// The face and size the main window gives the help page.
QFont HelpFont();

// Bounding box of the pixels in `rows` of `image` whose colour differs from
// `background` (RGB only); empty when there are none.
QRect InkBounds(const QImage& image, int firstRow, int lastRow, QRgb background);

// Bounding box of the pixels with any opacity.
QRect OpaqueBounds(const QImage& image);

}  // namespace vandrel::test
