#pragma once

namespace vandrel {

// The scrolling text's motion, one timer tick at a time and without timers,
// so that the widget and the tests drive it alike. Ticks are counted, not
// derived from the clock: ticks that never came are never made up.
class ScrollModel final {
 public:
  static constexpr int kStepMs = 60;    // between two ticks
  static constexpr int kStepPixels = 1; // per tick, down the picture
  static constexpr int kRestMs = 2000;  // pause at the start position

  enum class Tick { Rest, Move };

  explicit ScrollModel(int pictureHeight = 1) { setPictureHeight(pictureHeight); }

  // A picture of another height (font or box changed) keeps the offset when
  // it still fits and starts over otherwise.
  void setPictureHeight(int height);

  // One tick. At offset 0 the first tick after arriving there is a rest (the
  // caller then waits kRestMs before the next tick); otherwise the window
  // moves on, back to 0 when it would reach or pass the picture's height.
  Tick tick();

  int offset() const { return m_offset; }
  int pictureHeight() const { return m_pictureHeight; }
  bool resting() const { return m_resting; }

  // Weight, out of 255, of the picture against the background in the row
  // `rowsFromEdge` rows in from the top or bottom edge of the box: the edge
  // row shows only background, the tenth row in the full picture.
  static int FadeWeight(int rowsFromEdge);

 private:
  int m_pictureHeight = 1;
  int m_offset = 0;
  bool m_restTaken = false;
  bool m_resting = false;
};

}  // namespace vandrel
