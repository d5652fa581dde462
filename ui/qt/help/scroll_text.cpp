#include "ui/qt/help/scroll_text.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

#include "ui/qt/help/pixel_mix.h"
#include "ui/core/help/scroll_layout.h"

namespace vandrel {

ScrollText::ScrollText(const QStringList& lines, QWidget* parent)
    : QWidget(parent), m_lines(lines) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  armTimers();
}

// The height of a line of text in the control's font, leading included: 13
// pixels for the window's 11-pixel face.
int ScrollText::textHeight() const { return QFontMetrics(font()).height(); }

int ScrollText::pictureHeight() const {
  const ScrollLayout layout{textHeight(), static_cast<int>(m_lines.size()), height()};
  return layout.pictureHeight();
}

QImage ScrollText::picture() const {
  const ScrollLayout layout{textHeight(), static_cast<int>(m_lines.size()), height()};
  const QColor ink = palette().color(QPalette::WindowText);
  // Drawn at the screen's device pixel ratio, so that the text is as sharp
  // as the rest of the window on a scaled screen.
  const qreal ratio = devicePixelRatioF();
  const QSize size(std::max(1, width()), layout.pictureHeight());
  const QSize pixels = (QSizeF(size) * ratio).toSize();
  if (m_picture.size() == pixels && m_picture.devicePixelRatio() == ratio && m_pictureFont == font() &&
      m_pictureInk == ink)
    return m_picture;

  QImage image(pixels, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(BackgroundColor());
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  painter.setPen(ink);
  const QFontMetricsF metrics(font());
  for (qsizetype i = 0; i < m_lines.size(); ++i) {
    const QString& line = m_lines[i];
    if (line.isEmpty()) continue;
    // Centre on the full advance, blanks included (Qt's own alignment would
    // drop trailing blanks); a line wider than the box is cut at both sides.
    const qreal x = (size.width() - metrics.horizontalAdvance(line)) / 2;
    const qreal baseline = layout.lineTop(static_cast<int>(i)) + metrics.ascent();
    painter.drawText(QPointF(x, baseline), line);
  }
  painter.end();

  m_picture = image;
  m_pictureFont = font();
  m_pictureInk = ink;
  return m_picture;
}

QImage ScrollText::renderFrame() const {
  // In device pixels: the offset and the fade bands are counted in the
  // box's own (logical) rows and scaled by the picture's ratio.
  const QImage source = picture();
  const qreal ratio = source.devicePixelRatio();
  const int w = source.width();
  const int h = std::max(1, qRound(height() * ratio));
  const int total = source.height();
  QImage frame(w, h, QImage::Format_RGB32);
  frame.setDevicePixelRatio(ratio);
  const int start = qRound(offset() * ratio) % total;
  for (int y = 0; y < h; ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine((start + y) % total));
    std::copy(from, from + w, reinterpret_cast<QRgb*>(frame.scanLine(y)));
  }

  const QRgb background = BackgroundColor().rgb();
  for (int y = 0; y < h; ++y) {
    const int weight = ScrollModel::FadeWeight(static_cast<int>(std::min(y, h - 1 - y) / ratio));
    if (weight == 255) continue;
    auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < w; ++x) row[x] = MixPixel(background, row[x], weight);
  }
  return frame;
}

void ScrollText::setAnimated(bool on) {
  m_animated = on;
  if (on) {
    armTimers();
  } else {
    m_stepTimer.stop();
    m_restTimer.stop();
  }
}

void ScrollText::step() {
  m_model.setPictureHeight(pictureHeight());
  m_model.tick();
  if (m_animated) armTimers();
  update();
}

void ScrollText::armTimers() {
  // Precise timers: a coarse one may stretch each 60 ms step by 5 per cent.
  if (m_model.resting()) {
    m_stepTimer.stop();
    if (!m_restTimer.isActive()) m_restTimer.start(ScrollModel::kRestMs, Qt::PreciseTimer, this);
  } else {
    m_restTimer.stop();
    if (!m_stepTimer.isActive()) m_stepTimer.start(ScrollModel::kStepMs, Qt::PreciseTimer, this);
  }
}

void ScrollText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, renderFrame());
}

void ScrollText::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_restTimer.timerId()) {
    m_restTimer.stop();
    step();
  } else if (event->timerId() == m_stepTimer.timerId()) {
    step();
  } else {
    QWidget::timerEvent(event);
  }
}

void ScrollText::mousePressEvent(QMouseEvent* event) {
  // Taken and dropped: a press here must not reach the page underneath.
  event->accept();
}

}  // namespace vandrel
