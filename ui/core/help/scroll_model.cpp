/*
 * Moves the scrolling text's window down its picture one pixel per tick, resting once at offset 0
 * in each cycle. It also weights the rows near each edge for the fade.
 */
#include "ui/core/help/scroll_model.h"

#include <algorithm>

#include "ui/core/help/scroll_layout.h"

namespace vandrel {

void ScrollModel::setPictureHeight(int height) {
  m_pictureHeight = std::max(1, height);
  // An offset the new height no longer contains starts over at 0, with a fresh rest.
  if (m_offset >= m_pictureHeight) {
    m_offset = 0;
    m_restTaken = false;
    m_resting = false;
  }
}

ScrollModel::Tick ScrollModel::tick() {
  if (m_offset == 0 && !m_restTaken) {
    m_restTaken = true;
    m_resting = true;
    return Tick::Rest;
  }
  m_resting = false;
  const int next = m_offset + kStepPixels;
  if (next >= m_pictureHeight) {
    m_offset = 0;
    m_restTaken = false;
  } else {
    m_offset = next;
  }
  return Tick::Move;
}

int ScrollModel::FadeWeight(int rowsFromEdge) {
  constexpr int kLast = ScrollLayout::kFadeRows - 1;
  if (rowsFromEdge >= kLast) return 255;
  if (rowsFromEdge <= 0) return 0;
  // Example: row 3 gives 3 * 255 / 9 = 85.
  return rowsFromEdge * 255 / kLast;
}

}  // namespace vandrel
