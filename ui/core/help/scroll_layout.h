#pragma once

namespace vandrel {

// Geometry of the scrolling text's picture: every line is drawn once into one
// tall picture, and the box shows a window of its own height onto it.
struct ScrollLayout final {
  static constexpr int kFadeRows = 10;         // rows blended into the background at each edge
  static constexpr int kHeadSpacePercent = 0;  // of the box height, above the first line
  static constexpr int kTailSpacePercent = 60; // of the box height, below the last line

  int textHeight = 0;  // pixel height of the font
  int lineCount = 0;
  int boxHeight = 0;

  // Each line advances by its text height plus 20 per cent, rounded to the
  // nearest pixel; an empty line advances just as far.
  static constexpr int RowPitch(int textHeight) { return (textHeight * 12 + 5) / 10; }

  constexpr int rowPitch() const { return RowPitch(textHeight); }
  constexpr int headSpace() const { return boxHeight * kHeadSpacePercent / 100; }
  constexpr int tailSpace() const { return boxHeight * kTailSpacePercent / 100; }
  constexpr int lineTop(int index) const { return kFadeRows + headSpace() + index * rowPitch(); }
  constexpr int pictureHeight() const {
    const int h = lineTop(lineCount) + tailSpace();
    return h < boxHeight ? boxHeight : h;
  }
};

}  // namespace vandrel
