/*
 * Shows one line of text at a time, centred, and cross-fades between lines as a FadeModel advances
 * on a precise timer. Each line is rendered once into a transparent image the size of the widget,
 * and the cache is rebuilt when font, colour, size or pixel ratio change. Each frame blends the
 * previous and the current line images pixel by pixel with MixPixel, weighted by the model's
 * weight(). Animation starts in the constructor, and setAnimated stops or resumes it.
 */
#include "ui/qt/help/fade_text.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include "ui/qt/help/pixel_mix.h"

namespace vandrel {

FadeText::FadeText(const QStringList& lines, QWidget* parent)
    : QWidget(parent), m_lines(lines), m_model(static_cast<int>(lines.size())) {
  setAutoFillBackground(false);
  setAnimated(true);
}

void FadeText::setAnimated(bool on) {
  if (!on)
    m_timer.stop();
  else if (!m_timer.isActive())
    m_timer.start(FadeModel::kStepMs, Qt::PreciseTimer, this);
}

void FadeText::step() {
  // Weight and line are read before tick so the repaint can be skipped when neither changed.
  const int weight = m_model.weight();
  const int line = m_model.currentLine();
  m_model.tick();
  // Between fades the picture stands still; skip the repaint.
  if (m_model.weight() != weight || m_model.currentLine() != line) update();
}

QImage FadeText::lineImage(int index) const {
  const QColor ink = palette().color(QPalette::WindowText);
  // A zero-sized widget still gets a 1×1 image, so painting and scanline access have pixels to
  // work on.
  const QSize box = size().expandedTo(QSize(1, 1));
  // Drawn at the screen's device pixel ratio, as sharp as the rest.
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(box) * ratio).toSize();
  // Any change of font, ink, pixel size or ratio throws away every cached line, since all lines
  // share one size.
  if (m_imagesFont != font() || m_imagesInk != ink ||
      (!m_images.isEmpty() &&
       (m_images.front().size() != pixels || m_images.front().devicePixelRatio() != ratio))) {
    m_images.clear();
  }
  if (m_images.isEmpty()) {
    m_imagesFont = font();
    m_imagesInk = ink;
    const QFontMetricsF metrics(font());
    for (const QString& line : m_lines) {
      QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(ratio);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::TextAntialiasing);
      painter.setFont(font());
      painter.setPen(ink);
      const qreal x = (box.width() - metrics.horizontalAdvance(line)) / 2;
      // Centres the line's height in the box. For example, with box height 30, line height 14 and
      // ascent 11, the baseline is at (30 - 14) / 2 + 11 = 19.
      const qreal baseline = (box.height() - metrics.height()) / 2 + metrics.ascent();
      painter.drawText(QPointF(x, baseline), line);
      m_images.append(image);
    }
  }
  // An out-of-range index yields a null image.
  return m_images.value(index);
}

QImage FadeText::renderFrame() const {
  const qreal ratio = devicePixelRatioF();
  // The frame is sized exactly like the cached line images, so their scanlines have the same width
  // as the loop below.
  const QSize box = (QSizeF(size().expandedTo(QSize(1, 1))) * ratio).toSize();
  QImage frame(box, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(ratio);
  frame.fill(Qt::transparent);
  const int current = m_model.currentLine();
  // With no current line the frame stays fully transparent.
  if (current == FadeModel::kNone) return frame;

  const QImage to = lineImage(current);
  const int weight = m_model.weight();
  // A finished fade returns the cached image itself and skips the per-pixel mix.
  if (weight == FadeModel::kFull) return to;
  const int previous = m_model.previousLine();
  // Fading in from the empty box mixes with transparent pixels.
  const QImage from = previous == FadeModel::kNone ? QImage() : lineImage(previous);
  for (int y = 0; y < box.height(); ++y) {
    const auto* a = from.isNull() ? nullptr : reinterpret_cast<const QRgb*>(from.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(to.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
    // A missing previous line counts as 0, a transparent pixel, so the text fades in from nothing.
    for (int x = 0; x < box.width(); ++x) out[x] = MixPixel(a ? a[x] : 0, b[x], weight);
  }
  return frame;
}

void FadeText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, renderFrame());
}

void FadeText::timerEvent(QTimerEvent* event) {
  // Only this widget's fade timer drives step; any other timer goes to the base class.
  if (event->timerId() == m_timer.timerId())
    step();
  else
    QWidget::timerEvent(event);
}

void FadeText::mousePressEvent(QMouseEvent* event) {
  // Taken and dropped: a press here must not reach the page underneath.
  event->accept();
}

}  // namespace vandrel
