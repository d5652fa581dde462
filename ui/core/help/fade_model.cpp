/*
 * Steps the fade one tick at a time: each tick raises the weight until it is full, and every 120th
 * tick starts the next line, wrapping round.
 */
#include "ui/core/help/fade_model.h"

#include <algorithm>

namespace vandrel {

FadeModel::FadeModel(int lineCount)
    : m_lineCount(std::max(0, lineCount)), m_current(m_lineCount > 0 ? 0 : kNone) {}

void FadeModel::tick() {
  if (m_current == kNone) return;
  if (++m_ticksIntoLine == kTicksPerLine) {
    m_ticksIntoLine = 0;
    m_previous = m_current;
    m_current = (m_current + 1) % m_lineCount;
    m_weight = 0;
    return;
  }
  // From weight 0, tick 25 reaches 250 and tick 26 is capped at 255.
  if (m_weight < kFull) m_weight = std::min(kFull, m_weight + kWeightStep);
}

}  // namespace vandrel
