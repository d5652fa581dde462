// The help page's texts are drawn at the screen's device pixel ratio. This
// file runs twice: with the normal screen, and at QT_SCALE_FACTOR=2 (ctest
// help_texts_at_2x), where each logical row is two rows of the picture.
#include <QtGlobal>

#include <memory>

#include <gtest/gtest.h>

#include "help_test_support.h"
#include "ui/qt/help/fade_text.h"
#include "ui/qt/help/help_lines.h"
#include "ui/core/help/scroll_layout.h"
#include "ui/qt/help/scroll_text.h"

namespace vandrel {
namespace {

qreal ExpectedRatio() {
  const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
  return factor.isEmpty() ? 1.0 : factor.toDouble();
}

TEST(ScreenRatio, ScrollingTextIsDrawnInDevicePixels) {
  ScrollText box(HelpTextLines());
  box.setFont(test::HelpFont());
  box.resize(383, 177);
  box.setAnimated(false);
  const qreal ratio = ExpectedRatio();
  ASSERT_EQ(box.devicePixelRatioF(), ratio);

  const QImage picture = box.picture();
  EXPECT_EQ(picture.devicePixelRatio(), ratio);
  EXPECT_EQ(picture.size(), QSize(qRound(383 * ratio), qRound(1108 * ratio)));
  EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(383, 1108));
  // Line 5 keeps its 16-row band, counted in logical rows.
  const QRgb background = ScrollText::BackgroundColor().rgb();
  const int top = qRound((ScrollLayout::kFadeRows + 4 * 16) * ratio);
  const int bottom = qRound((ScrollLayout::kFadeRows + 5 * 16) * ratio) - 1;
  const QRect ink = test::InkBounds(picture, top, bottom, background);
  EXPECT_FALSE(ink.isEmpty());
  EXPECT_TRUE(test::InkBounds(picture, 0, qRound(ScrollLayout::kFadeRows * ratio) - 1, background).isEmpty());

  // The frame: the box's size in device pixels, the outermost row pure
  // background, the fade band ten logical rows deep.
  const QImage frame = box.renderFrame();
  EXPECT_EQ(frame.size(), QSize(qRound(383 * ratio), qRound(177 * ratio)));
  EXPECT_EQ(frame.devicePixelRatio(), ratio);
  for (int x = 0; x < frame.width(); ++x) {
    ASSERT_EQ(frame.pixel(x, 0), background);
    ASSERT_EQ(frame.pixel(x, frame.height() - 1), background);
  }
  // Offset 1 shows the picture one logical row further on.
  for (int guard = 0; guard < 10 && box.offset() != 1; ++guard) box.step();
  ASSERT_EQ(box.offset(), 1);
  const QImage moved = box.renderFrame();
  const int row = qRound(40 * ratio);
  for (int x = 0; x < moved.width(); ++x)
    ASSERT_EQ(moved.pixel(x, row), picture.pixel(x, row + qRound(ratio)));
}

TEST(ScreenRatio, FadingTextIsDrawnInDevicePixels) {
  FadeText box(CreditLines());
  box.setFont(test::HelpFont());
  box.resize(89, 25);
  box.setAnimated(false);
  const qreal ratio = ExpectedRatio();
  ASSERT_EQ(box.devicePixelRatioF(), ratio);
  for (int guard = 0; guard < 100 && box.weight() != 255; ++guard) box.step();
  const QImage frame = box.renderFrame();
  EXPECT_EQ(frame.devicePixelRatio(), ratio);
  EXPECT_EQ(frame.size(), QSize(qRound(89 * ratio), qRound(25 * ratio)));
  int inked = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) inked += qAlpha(frame.pixel(x, y)) > 0;
  EXPECT_GT(inked, 0);
}

}  // namespace
}  // namespace vandrel
