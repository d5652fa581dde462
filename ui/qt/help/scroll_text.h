#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include "ui/core/help/scroll_model.h"

namespace vandrel {

// A box of text that scrolls upwards without end: the lines are drawn once
// into a picture as wide as the box, and every 60 ms the box shows that
// picture one row further on, wrapping at its end and resting 2 s at the
// start. The top and bottom rows fade into the background.
class ScrollText final : public QWidget {
  Q_OBJECT

 public:
  explicit ScrollText(const QStringList& lines, QWidget* parent = nullptr);

  // Qt has no palette role for an active window's border; this is the
  // classic desktop value of that colour.
  static QColor BackgroundColor() { return QColor(180, 180, 180); }

  int offset() const { return m_model.offset(); }
  int pictureHeight() const;
  bool isResting() const { return m_model.resting(); }

  // Animation runs from construction; tests switch it off and call step().
  void setAnimated(bool on);
  bool isAnimated() const { return m_animated; }

  // One tick, as the timer gives it.
  void step();

  // The whole picture, and what the box shows now.
  QImage picture() const;
  QImage renderFrame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int textHeight() const;
  void armTimers();

  QStringList m_lines;
  ScrollModel m_model;
  bool m_animated = true;
  QBasicTimer m_stepTimer;
  QBasicTimer m_restTimer;

  // Built when first needed and again only when size, font or ink change.
  mutable QImage m_picture;
  mutable QFont m_pictureFont;
  mutable QColor m_pictureInk;
};

}  // namespace vandrel
