/*
 * Tests the fading credit box by stepping it by hand or by letting its timers run, then inspecting
 * the frames it renders. MakeBox builds an 89 by 25 box in the help font with its timers off.
 * StepUntil then calls step() until a chosen line and weight are reached, with weight running 0 to
 * 255. The tests check that the box starts blank, that opacity follows the weight, that each line
 * is centred, that a change of line cross-fades linearly, and that ticks missed during a block are
 * not replayed.
 */
#include "ui/qt/help/fade_text.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "help_test_support.h"
#include "ui/qt/help/help_lines.h"

namespace vandrel {
namespace {

constexpr int kWidth = 89;
constexpr int kHeight = 25;

std::unique_ptr<FadeText> MakeBox(bool animated = false) {
  auto box = std::make_unique<FadeText>(CreditLines());
  box->setFont(test::HelpFont());
  box->resize(kWidth, kHeight);
  box->setAnimated(animated);
  return box;
}

void StepUntil(FadeText& box, int line, int weight) {
  // The state is checked before each step, so a box already in the wanted state is left alone.
  // After 1000 steps the test fails.
  for (int guard = 0; guard < 1000; ++guard) {
    if (box.currentLine() == line && box.weight() == weight) return;
    box.step();
  }
  FAIL() << "never reached line " << line << " weight " << weight;
}

// Returns the largest alpha in the image, 0 for a fully transparent frame; this measures how
// strongly the text is drawn.
int MaxAlpha(const QImage& image) {
  int most = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
  return most;
}

TEST(FadeText, StartsEmptyAndFadesTheFirstLineIn) {
  const auto box = MakeBox();
  EXPECT_EQ(box->currentLine(), 0);
  EXPECT_EQ(MaxAlpha(box->renderFrame()), 0);
  StepUntil(*box, 0, 255);
  const int full = MaxAlpha(box->renderFrame());
  EXPECT_GT(full, 200);

  const auto half = MakeBox();
  StepUntil(*half, 0, 130);
  // The opacity should scale with the weight: a full alpha of 255 at weight 130 gives about 130,
  // within 2.
  EXPECT_NEAR(MaxAlpha(half->renderFrame()), full * 130 / 255.0, 2.0);
}

TEST(FadeText, LineIsCentredBothWays) {
  for (const int line : {0, 1}) {
    const auto box = MakeBox();
    StepUntil(*box, line, 255);
    const QRect ink = test::OpaqueBounds(box->renderFrame());
    ASSERT_FALSE(ink.isEmpty());
    SCOPED_TRACE(line);
    EXPECT_GT(ink.left(), 0);
    EXPECT_LT(ink.right(), kWidth - 1);
    // The +1 takes the middle of an inclusive span, e.g. ink from 20 to 68 centres at 44.5,
    // matching 89 / 2.
    EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, kWidth / 2.0, 2.0);
    EXPECT_NEAR((ink.top() + ink.bottom() + 1) / 2.0, kHeight / 2.0, 3.0);
  }
}

TEST(FadeText, ChangeCrossFadesBetweenTheTwoLines) {
  const auto box = MakeBox();
  StepUntil(*box, 0, 255);
  const QImage first = box->renderFrame();
  StepUntil(*box, 1, 255);
  const QImage second = box->renderFrame();
  StepUntil(*box, 0, 80);  // the change back to line 1, under way
  const QImage mixed = box->renderFrame();
  // At weight 80, every alpha and red value of the mixed frame lies 80/255 of the way from the
  // second line's frame toward the first's, within one unit.
  const double share = 80 / 255.0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const QRgb a = second.pixel(x, y);
      const QRgb b = first.pixel(x, y);
      const QRgb m = mixed.pixel(x, y);
      ASSERT_NEAR(qAlpha(m), qAlpha(a) + (qAlpha(b) - qAlpha(a)) * share, 1.0) << x << "," << y;
      ASSERT_NEAR(qRed(m), qRed(a) + (qRed(b) - qRed(a)) * share, 1.0) << x << "," << y;
    }
}

TEST(FadeText, PageBackgroundShowsAroundTheText) {
  QWidget page;
  page.setAutoFillBackground(true);
  QPalette palette = page.palette();
  palette.setColor(QPalette::Window, QColor(10, 200, 30));
  page.setPalette(palette);
  page.resize(200, 100);
  FadeText box(CreditLines(), &page);
  box.setFont(test::HelpFont());
  box.setGeometry(40, 30, kWidth, kHeight);
  box.setAnimated(false);
  StepUntil(box, 0, 255);
  // The box must not fill its own background. The page's green therefore shows at both corners,
  // and the ink rows still hold some pixels that are not green.
  EXPECT_FALSE(box.autoFillBackground());

  const QImage shot = page.grab().toImage();
  const QRect ink = test::OpaqueBounds(box.renderFrame()).translated(40, 30);
  ASSERT_FALSE(ink.isEmpty());
  for (const QPoint corner : {QPoint(40, 30), QPoint(40 + kWidth - 1, 30 + kHeight - 1)})
    EXPECT_EQ(shot.pixelColor(corner), QColor(10, 200, 30)) << corner.x() << "," << corner.y();
  EXPECT_NE(test::InkBounds(shot, ink.top(), ink.bottom(), qRgb(10, 200, 30)), QRect());
}

TEST(FadeText, TimersFadeInThenChangeLines) {
  const auto box = MakeBox(/*animated=*/true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->weight() == 255; }, 20000));
  EXPECT_EQ(box->currentLine(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->currentLine() == 1; }, 30000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->weight() == 255; }, 20000));
}

TEST(FadeText, StepsMissedWhileTheThreadIsBlockedAreNotMadeUp) {
  const auto box = MakeBox(/*animated=*/true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->weight() >= 20; }, 20000));
  const int before = box->weight();
  // Twelve ticks fall due during the block; at most the one overdue tick runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  QCoreApplication::processEvents();
  // The bound allows two steps of 10, the overdue tick plus one more, far less than the twelve
  // missed ticks would add.
  EXPECT_LE(box->weight() - before, 2 * 10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->weight() == 255; }, 20000));
}

}  // namespace
}  // namespace vandrel
