// Saves pictures of the help page's two text boxes, as the window places and
// sizes them, into the folder named by the first argument.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <cstdio>

#include "ui/qt/help/fade_text.h"
#include "ui/qt/help/help_lines.h"
#include "ui/qt/help/scroll_text.h"

namespace {

// Writes the image into the folder, with the format taken from the file name's suffix. A failed
// write is reported on stderr and gives false, so main goes on saving the other pictures.
bool Save(const QImage& image, const QDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  if (image.save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Uses the offscreen platform by default, so the tool needs no display; a platform already named
  // in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The usage check comes after QApplication has been built, so Qt has already taken its own
  // options out of argc and argv.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  // Missing parent folders are made too. Exit code 1 means the folder cannot be used; 2 means bad
  // usage.
  if (!dir.exists() && !QDir().mkpath(dir.path())) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 1;
  }

  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  // An 11-pixel face, the size the scroll box's line height of 13 pixels is worked out for.
  font.setPixelSize(11);

  // The page size and both boxes' geometries repeat the window's help page, so the pictures show
  // the boxes as the window lays them out.
  QWidget page;
  page.setFont(font);
  page.resize(431, 260);

  vandrel::ScrollText scroll(vandrel::HelpTextLines(), &page);
  scroll.setGeometry(24, 16, 383, 177);
  // With the timers off, every frame below is reached only through explicit step() calls, so each
  // run saves the same pictures.
  scroll.setAnimated(false);
  vandrel::FadeText fade(vandrel::CreditLines(), &page);
  fade.setGeometry(336, 216, 89, 25);
  fade.setAnimated(false);

  bool ok = Save(scroll.picture(), dir, QStringLiteral("scroll_picture.png"));
  const int height = scroll.pictureHeight();
  // Offsets to capture: the start, 500 rows on, and two points near the end of the picture, where
  // the view wraps back to its top.
  const int stops[] = {0, 500, height - 120, height - 40};
  for (const int stop : stops) {
    while (scroll.offset() != stop) scroll.step();
    // The file name carries the offset padded to four digits; for example, offset 500 is saved as
    // scroll_0500.png.
    ok &= Save(scroll.renderFrame(), dir, QStringLiteral("scroll_%1.png").arg(stop, 4, 10, QLatin1Char('0')));
  }

  // Half-way into line 1, line 1 in full, half-way to line 2, line 2 in full.
  const auto until = [&fade](int line, int weight) {
    while (fade.currentLine() != line || fade.weight() != weight) fade.step();
  };
  // The frames are small and transparent: also stack them, four times
  // enlarged, over the page's colour.
  const struct { int line, weight; const char* name; } states[] = {
      {0, 130, "fade_1_half.png"}, {0, 255, "fade_1_full.png"},
      {1, 130, "fade_1_to_2.png"}, {1, 255, "fade_2_full.png"}};
  // One strip per state, four box heights tall. It is filled with the page's window colour, so the
  // transparent frames look as they would over the page.
  const QSize box = fade.size();
  QImage sheet(box.width(), box.height() * 4, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(page.palette().color(QPalette::Window));
  QPainter sheetPainter(&sheet);
  for (int i = 0; i < 4; ++i) {
    // until() only steps forward from where the fade stands, so the states have to be listed in
    // the order the fade reaches them.
    until(states[i].line, states[i].weight);
    const QImage frame = fade.renderFrame();
    ok &= Save(frame, dir, QString::fromLatin1(states[i].name));
    sheetPainter.drawImage(0, box.height() * i, frame);
  }
  sheetPainter.end();
  // Scaled to four times its width and height after all four strips are drawn.
  ok &= Save(sheet.scaled(sheet.size() * 4), dir, QStringLiteral("fade_sheet.png"));
  ok &= Save(page.grab().toImage(), dir, QStringLiteral("page.png"));
  // The &= above keeps saving after a failure; any failed picture makes the exit code 1.
  return ok ? 0 : 1;
}
