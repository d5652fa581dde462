#pragma once

#include <QBasicTimer>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QWidget>

#include "ui/core/help/fade_model.h"

namespace vandrel {

// A small box that shows its lines one at a time, centred, cross-fading from
// one to the next every 3 s. It paints no background of its own: the parent
// shows through around the text.
class FadeText final : public QWidget {
  Q_OBJECT

 public:
  explicit FadeText(const QStringList& lines, QWidget* parent = nullptr);

  int currentLine() const { return m_model.currentLine(); }
  int weight() const { return m_model.weight(); }

  // Animation runs from construction; tests switch it off and call step().
  void setAnimated(bool on);
  bool isAnimated() const { return m_timer.isActive(); }

  // One 25 ms tick, as the timer gives it.
  void step();

  // What the box draws now: premultiplied, transparent where there is no ink.
  QImage renderFrame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QImage lineImage(int index) const;

  QStringList m_lines;
  FadeModel m_model;
  QBasicTimer m_timer;

  // One transparent picture per line, redrawn only when size, font or ink change.
  mutable QList<QImage> m_images;
  mutable QFont m_imagesFont;
  mutable QColor m_imagesInk;
};

}  // namespace vandrel
