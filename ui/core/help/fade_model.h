#pragma once

namespace vandrel {

// The fading text's timing, one 25 ms tick at a time and without timers.
// A line holds for kLineMs from the start of its fade-in; the fade-in is a
// cross-fade from the picture on show whose weight rises by kWeightStep each
// tick until it is full. Ticks are counted, so a stall delays everything.
class FadeModel final {
 public:
  static constexpr int kStepMs = 25;
  static constexpr int kFadeMs = 600;
  static constexpr int kLineMs = 3000;
  static constexpr int kFull = 255;
  static constexpr int kWeightStep = kStepMs * kFull / kFadeMs;  // 10
  static constexpr int kTicksPerLine = kLineMs / kStepMs;        // 120
  static constexpr int kNone = -1;                               // the empty box

  // Starts fading in the first line from the empty box.
  explicit FadeModel(int lineCount);

  void tick();

  int currentLine() const { return m_current; }
  int previousLine() const { return m_previous; }
  // Weight, out of 255, of the current line against the previous picture.
  int weight() const { return m_weight; }
  bool fading() const { return m_weight < kFull; }

 private:
  int m_lineCount = 0;
  int m_current = kNone;
  int m_previous = kNone;
  int m_weight = 0;
  int m_ticksIntoLine = 0;
};

}  // namespace vandrel
