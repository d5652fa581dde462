#include "ui/core/help/fade_model.h"

#include <vector>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

// Twenty-five rises of kWeightStep give 10 to 250. The twenty-sixth would reach 260, so it is held
// at 255, and there fading() ends.
const std::vector<int> kFadeWeights = {10,  20,  30,  40,  50,  60,  70,  80,  90,
                                       100, 110, 120, 130, 140, 150, 160, 170, 180,
                                       190, 200, 210, 220, 230, 240, 250, 255};

TEST(FadeModel, TimingFollowsFromTheDelays) {
  EXPECT_EQ(FadeModel::kWeightStep, 10);  // 25 * 255 / 600, rounded down
  // The line changes at tick 120, as the tests below show, so each tick is 3000 / 120 = 25 ms.
  EXPECT_EQ(FadeModel::kTicksPerLine * FadeModel::kStepMs, 3000);
}

TEST(FadeModel, FirstLineFadesInFromTheEmptyBoxInTwentySixSteps) {
  FadeModel model(2);
  EXPECT_EQ(model.currentLine(), 0);
  EXPECT_EQ(model.previousLine(), FadeModel::kNone);
  EXPECT_EQ(model.weight(), 0);
  std::vector<int> weights;
  while (model.fading()) {
    model.tick();
    weights.push_back(model.weight());
  }
  EXPECT_EQ(weights, kFadeWeights);
}

TEST(FadeModel, EachChangeIsTheSameCrossFadeFromThePreviousLine) {
  FadeModel model(2);
  for (int i = 0; i < FadeModel::kTicksPerLine - 1; ++i) model.tick();
  EXPECT_EQ(model.currentLine(), 0);
  EXPECT_EQ(model.weight(), 255);

  model.tick();  // tick 120: 3000 ms after the first line began
  EXPECT_EQ(model.currentLine(), 1);
  EXPECT_EQ(model.previousLine(), 0);
  EXPECT_EQ(model.weight(), 0);
  std::vector<int> weights;
  for (int i = 0; i < 26; ++i) {
    model.tick();
    weights.push_back(model.weight());
  }
  EXPECT_EQ(weights, kFadeWeights);
}

TEST(FadeModel, LinesChangeEvery120TicksAndWrapAround) {
  FadeModel model(3);
  std::vector<int> changes;  // tick numbers at which the line changed
  std::vector<int> lines;
  for (int tick = 1; tick <= 4 * FadeModel::kTicksPerLine; ++tick) {
    const int before = model.currentLine();
    model.tick();
    if (model.currentLine() != before) {
      changes.push_back(tick);
      lines.push_back(model.currentLine());
    }
  }
  EXPECT_EQ(changes, (std::vector<int>{120, 240, 360, 480}));
  // With three lines, the line after 2 is 0 again.
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 0, 1}));
}

TEST(FadeModel, WithoutLinesNothingHappens) {
  FadeModel model(0);
  for (int i = 0; i < 300; ++i) model.tick();
  EXPECT_EQ(model.currentLine(), FadeModel::kNone);
  EXPECT_EQ(model.weight(), 0);
}

}  // namespace
}  // namespace vandrel
