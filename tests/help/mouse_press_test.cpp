// Presses on either text box stay there; only presses on the page's free area
// reach the page (where the window shows its message).
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "ui/qt/help/fade_text.h"
#include "ui/qt/help/help_lines.h"
#include "ui/qt/help/scroll_text.h"

namespace vandrel {
namespace {

class CountingPage final : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(HelpPagePresses, BoxesSwallowEveryButtonThePageGetsTheRest) {
  CountingPage page;
  page.resize(431, 260);
  ScrollText scroll(HelpTextLines(), &page);
  scroll.setGeometry(24, 16, 383, 177);
  FadeText fade(CreditLines(), &page);
  fade.setGeometry(336, 216, 89, 25);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(button);
    page.presses = 0;
    QTest::mouseClick(&scroll, button, {}, QPoint(190, 80));
    QTest::mouseDClick(&scroll, button, {}, QPoint(10, 10));
    QTest::mouseClick(&fade, button, {}, QPoint(44, 12));
    EXPECT_EQ(page.presses, 0);
    QTest::mouseClick(&page, button, {}, QPoint(10, 230));
    EXPECT_EQ(page.presses, 1);
  }
}

}  // namespace
}  // namespace vandrel
