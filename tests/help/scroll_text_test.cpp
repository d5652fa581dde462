#include "ui/qt/help/scroll_text.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QTest>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "help_test_support.h"
#include "ui/qt/help/help_lines.h"
#include "ui/core/help/scroll_layout.h"

namespace vandrel {
namespace {

constexpr int kWidth = 383;
constexpr int kHeight = 177;
constexpr int kPitch = 16;
const QRgb kBackground = ScrollText::BackgroundColor().rgb();

// A box as the help page holds it, its timers stopped so the test steps it.
std::unique_ptr<ScrollText> MakeBox(const QStringList& lines, bool animated = false) {
  auto box = std::make_unique<ScrollText>(lines);
  box->setFont(test::HelpFont());
  box->resize(kWidth, kHeight);
  box->setAnimated(animated);
  return box;
}

void StepTo(ScrollText& box, int offset) {
  for (int guard = 0; box.offset() != offset && guard < 3 * box.pictureHeight(); ++guard) box.step();
  ASSERT_EQ(box.offset(), offset);
}

int LineTop(int number) { return ScrollLayout::kFadeRows + (number - 1) * kPitch; }

TEST(ScrollText, HelpTextPictureIs1108RowsAsWideAsTheBox) {
  const auto box = MakeBox(HelpTextLines());
  EXPECT_EQ(box->pictureHeight(), 1108);
  EXPECT_EQ(box->picture().size(), QSize(kWidth, 1108));
  EXPECT_EQ(box->renderFrame().size(), QSize(kWidth, kHeight));
  EXPECT_EQ(box->picture().pixel(0, 0), kBackground);
}

TEST(ScrollText, EveryLineHasItsOwnSixteenRowBandEmptyLinesIncluded) {
  const QStringList lines = HelpTextLines();
  const auto box = MakeBox(lines);
  const QImage picture = box->picture();
  // Nothing above the first line, nothing in the tail space.
  EXPECT_TRUE(test::InkBounds(picture, 0, LineTop(1) - 1, kBackground).isEmpty());
  EXPECT_TRUE(test::InkBounds(picture, LineTop(63), picture.height() - 1, kBackground).isEmpty());
  for (int number = 1; number <= 62; ++number) {
    SCOPED_TRACE(number);
    const QRect ink = test::InkBounds(picture, LineTop(number), LineTop(number + 1) - 1, kBackground);
    EXPECT_EQ(ink.isEmpty(), lines[number - 1].trimmed().isEmpty());
  }
}

TEST(ScrollText, ALineWithoutBlanksIsCentred) {
  const auto box = MakeBox({QStringLiteral("usage: xdelta3")});
  const QRect ink = test::InkBounds(box->picture(), 0, box->pictureHeight() - 1, kBackground);
  ASSERT_FALSE(ink.isEmpty());
  const double centre = (ink.left() + ink.right() + 1) / 2.0;
  EXPECT_NEAR(centre, kWidth / 2.0, 2.0);
}

TEST(ScrollText, LeadingBlanksShiftTheInkByHalfTheirWidth) {
  // The same text with its leading blanks trimmed is the reference: keeping
  // n blanks moves the centred ink right by half the blanks' advance.
  const QStringList lines = HelpTextLines();
  QStringList trimmed;
  for (const QString& line : lines) trimmed.append(line.trimmed());
  const auto kept = MakeBox(lines);
  const auto cut = MakeBox(trimmed);
  const QImage keptPicture = kept->picture();
  const QImage cutPicture = cut->picture();
  const double blank = QFontMetricsF(test::HelpFont()).horizontalAdvance(QLatin1Char(' '));
  ASSERT_GT(blank, 1.0);

  for (const int number : {8, 15, 27, 30, 46, 57, 59, 62}) {
    SCOPED_TRACE(number);
    const QString& line = lines[number - 1];
    int blanks = 0;
    while (line[blanks] == QLatin1Char(' ')) ++blanks;
    ASSERT_GT(blanks, 0);
    const QRect a = test::InkBounds(keptPicture, LineTop(number), LineTop(number + 1) - 1, kBackground);
    const QRect b = test::InkBounds(cutPicture, LineTop(number), LineTop(number + 1) - 1, kBackground);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NEAR(a.left() - b.left(), blanks * blank / 2, 1.5);
  }
}

TEST(ScrollText, ALineWiderThanTheBoxIsCutAtBothSides) {
  const auto box = MakeBox({QString(120, QLatin1Char('W'))});
  const QRect ink = test::InkBounds(box->picture(), 0, box->pictureHeight() - 1, kBackground);
  EXPECT_EQ(ink.left(), 0);
  EXPECT_EQ(ink.right(), kWidth - 1);
  EXPECT_GE(ink.top(), LineTop(1));
  EXPECT_LT(ink.bottom(), LineTop(2));
}

TEST(ScrollText, FrameWrapsFromThePictureEndToItsStart) {
  const auto box = MakeBox(HelpTextLines());
  const int height = box->pictureHeight();
  const int offset = height - 50;
  StepTo(*box, offset);
  const QImage picture = box->picture();
  const QImage frame = box->renderFrame();
  // Rows outside the fade bands are the picture's rows, taken round the end.
  for (int y = ScrollLayout::kFadeRows; y < kHeight - ScrollLayout::kFadeRows; ++y) {
    const int source = (offset + y) % height;
    ASSERT_EQ(0, std::memcmp(frame.constScanLine(y), picture.constScanLine(source), kWidth * 4))
        << "frame row " << y << " picture row " << source;
  }
  // The start of the text shows below the tail space.
  EXPECT_FALSE(test::InkBounds(frame, 50 + LineTop(1), 50 + LineTop(2) - 1, kBackground).isEmpty());
}

TEST(ScrollText, EdgeRowsBlendLinearlyIntoTheBackground) {
  const auto box = MakeBox(HelpTextLines());
  // Offset 20 puts the ink of lines 2 and 12 across both fade bands.
  StepTo(*box, 20);
  const QImage picture = box->picture();
  const QImage frame = box->renderFrame();
  int inkSamples = 0;
  for (int d = 0; d < ScrollLayout::kFadeRows; ++d) {
    const double share = d / 9.0;  // the outermost row background only, the tenth all picture
    for (const int y : {d, kHeight - 1 - d}) {
      const QRgb* shown = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
      const QRgb* full = reinterpret_cast<const QRgb*>(picture.constScanLine(20 + y));
      for (int x = 0; x < kWidth; ++x) {
        if ((full[x] & RGB_MASK) != (kBackground & RGB_MASK)) ++inkSamples;
        const auto expect = [&](int bg, int pic) { return bg + (pic - bg) * share; };
        ASSERT_NEAR(qRed(shown[x]), expect(qRed(kBackground), qRed(full[x])), 1.0) << x << "," << y;
        ASSERT_NEAR(qGreen(shown[x]), expect(qGreen(kBackground), qGreen(full[x])), 1.0) << x << "," << y;
        ASSERT_NEAR(qBlue(shown[x]), expect(qBlue(kBackground), qBlue(full[x])), 1.0) << x << "," << y;
      }
    }
  }
  EXPECT_GT(inkSamples, 100);  // the bands did hold text
}

TEST(ScrollText, StartsAtTheTopAndRestsBeforeMoving) {
  const auto box = MakeBox(HelpTextLines());
  EXPECT_EQ(box->offset(), 0);
  EXPECT_FALSE(box->isResting());
  box->step();
  EXPECT_TRUE(box->isResting());
  EXPECT_EQ(box->offset(), 0);
  box->step();
  EXPECT_FALSE(box->isResting());
  EXPECT_EQ(box->offset(), 1);
  // The first line stands directly below the top fade band at the start.
  const auto fresh = MakeBox(HelpTextLines());
  const QRect ink = test::InkBounds(fresh->renderFrame(), 0, LineTop(2) - 1, kBackground);
  EXPECT_GE(ink.top(), ScrollLayout::kFadeRows);
  EXPECT_LT(ink.top(), LineTop(2));
}

TEST(ScrollText, TimersRestAtTheStartThenMoveTheText) {
  const auto box = MakeBox(HelpTextLines(), /*animated=*/true);
  ASSERT_TRUE(box->isAnimated());
  // The rest lasts 2 s; timers never fire early, so after 1 s nothing moved.
  QTest::qWait(1000);
  EXPECT_EQ(box->offset(), 0);
  EXPECT_TRUE(box->isResting());
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->offset() >= 3; }, 20000));
  EXPECT_FALSE(box->isResting());
}

TEST(ScrollText, StepsMissedWhileTheThreadIsBlockedAreNotMadeUp) {
  const auto box = MakeBox(HelpTextLines());
  box->step();  // take the opening rest by hand
  box->step();
  box->setAnimated(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->offset() >= 3; }, 20000));
  const int before = box->offset();
  // Ten steps fall due during the block; at most the one overdue tick runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  QCoreApplication::processEvents();
  const int after = box->offset();
  EXPECT_LE(after - before, 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->offset() > after; }, 20000));
}

TEST(ScrollText, NoTimerRunsWhileAnimationIsOff) {
  const auto box = MakeBox(HelpTextLines());
  box->step();
  box->step();
  QTest::qWait(300);
  EXPECT_EQ(box->offset(), 1);
}

}  // namespace
}  // namespace vandrel
