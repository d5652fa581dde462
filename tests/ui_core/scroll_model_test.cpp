/*
 * Checks the help box's scrolling. ScrollLayout turns a text height, a line count and a box height
 * into a row pitch, line positions and the height of the picture to scroll. ScrollModel moves an
 * offset through that height one row per tick, resting once at 0 before each pass and wrapping to
 * 0 where the next step would reach the height. FadeWeight maps a row to a weight that rises over
 * rows 0 to 9.
 */
#include "ui/core/help/scroll_model.h"

#include <vector>

#include <gtest/gtest.h>

#include "ui/core/help/scroll_layout.h"

namespace vandrel {
namespace {

TEST(ScrollLayout, HelpTextPictureIs1108RowsHigh) {
  // Text 13 high, 62 lines and a box 177 high give a pitch of 16 and a first line at 10, so the
  // picture is 10 + 62 * 16 + 106 = 1108.
  const ScrollLayout layout{13, 62, 177};
  EXPECT_EQ(layout.rowPitch(), 16);
  EXPECT_EQ(layout.headSpace(), 0);
  EXPECT_EQ(layout.tailSpace(), 106);
  EXPECT_EQ(layout.lineTop(0), 10);
  EXPECT_EQ(layout.lineTop(61), 10 + 61 * 16);
  EXPECT_EQ(layout.pictureHeight(), 1108);
}

TEST(ScrollLayout, RowPitchIsTextHeightPlusTwentyPercentRounded) {
  // The pitch is the text height times 1.2, rounded to the nearest whole number: 13 gives 15.6, so
  // 16, and 11 gives 13.2, so 13.
  const struct { int textHeight, pitch; } cases[] = {
      {10, 12}, {11, 13}, {12, 14}, {13, 16}, {14, 17}, {15, 18}, {16, 19}, {20, 24}};
  for (const auto& c : cases) EXPECT_EQ(ScrollLayout::RowPitch(c.textHeight), c.pitch) << c.textHeight;
}

TEST(ScrollLayout, PictureIsAtLeastAsHighAsTheBox) {
  EXPECT_EQ((ScrollLayout{13, 1, 177}.pictureHeight()), 177);  // 10 + 16 + 106 would be short
  EXPECT_EQ((ScrollLayout{13, 0, 50}.pictureHeight()), 50);
}

std::vector<int> Offsets(ScrollModel& model, int ticks) {
  // A rest is written as -1, a move as the offset it reached.
  std::vector<int> out;
  for (int i = 0; i < ticks; ++i)
    out.push_back(model.tick() == ScrollModel::Tick::Rest ? -1 : model.offset());
  return out;
}

TEST(ScrollModel, SmallPicturesWrapWhereTheNextStepWouldReachTheirHeight) {
  // Height 5 gives a rest, moves to 1 through 4, and a fifth move that wraps to 0 instead of
  // reaching 5. Height 1 wraps on its only move.
  const struct { int height; std::vector<int> ticks; } cases[] = {
      {5, {-1, 1, 2, 3, 4, 0, -1, 1, 2, 3, 4, 0, -1}},
      {2, {-1, 1, 0, -1, 1, 0}},
      {1, {-1, 0, -1, 0}},
  };
  for (const auto& c : cases) {
    ScrollModel model(c.height);
    EXPECT_EQ(Offsets(model, static_cast<int>(c.ticks.size())), c.ticks) << c.height;
  }
}

TEST(ScrollModel, HelpTextPassIs1108StepsAfterOneRest) {
  ScrollModel model(1108);
  EXPECT_EQ(model.offset(), 0);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(model.tick(), ScrollModel::Tick::Rest);
    EXPECT_TRUE(model.resting());
    EXPECT_EQ(model.offset(), 0);
    int moves = 0;
    int expected = 0;
    do {
      ASSERT_EQ(model.tick(), ScrollModel::Tick::Move);
      EXPECT_FALSE(model.resting());
      ++moves;
      // The offset a move reaches, wrapping to 0 where it would equal the height.
      expected = expected + 1 == 1108 ? 0 : expected + 1;
      ASSERT_EQ(model.offset(), expected);
    } while (model.offset() != 0);
    EXPECT_EQ(moves, 1108);
  }
}

TEST(ScrollModel, NewPictureHeightKeepsAnOffsetThatStillFits) {
  ScrollModel model(100);
  // One rest and 40 moves reach offset 40.
  for (int i = 0; i < 41; ++i) model.tick();
  ASSERT_EQ(model.offset(), 40);
  model.setPictureHeight(60);
  EXPECT_EQ(model.offset(), 40);
  // An offset no longer below the new height goes back to 0, and a new pass then starts with its
  // rest.
  model.setPictureHeight(40);
  EXPECT_EQ(model.offset(), 0);
  EXPECT_EQ(model.tick(), ScrollModel::Tick::Rest);
}

TEST(ScrollModel, FadeWeightRisesLinearlyOverTenRows) {
  EXPECT_EQ(ScrollModel::FadeWeight(0), 0);
  EXPECT_EQ(ScrollModel::FadeWeight(9), 255);
  EXPECT_EQ(ScrollModel::FadeWeight(10), 255);
  EXPECT_EQ(ScrollModel::FadeWeight(100), 255);
  // Rows 1 to 8 lie within one of row * 255 / 9, and each is strictly above the row before.
  for (int row = 1; row < 9; ++row) {
    EXPECT_NEAR(ScrollModel::FadeWeight(row), row * 255.0 / 9, 1.0) << row;
    EXPECT_LT(ScrollModel::FadeWeight(row - 1), ScrollModel::FadeWeight(row)) << row;
  }
}

}  // namespace
}  // namespace vandrel
