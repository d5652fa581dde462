// A press on the help page's free area answers with a plain message; a press
// on either text box shows nothing.
#include "ui_test_support.h"

#include "ui/qt/help/fade_text.h"
#include "ui/qt/help/scroll_text.h"

#include <QFontMetrics>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

TEST(HelpPage, TheHelpTextInTheWindowFontIs1108RowsHigh)
{
    TempFolder program;
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    EXPECT_EQ(QFontMetrics(window->helpScrollText->font()).height(), 13);
    EXPECT_EQ(window->helpScrollText->pictureHeight(), 1108);
}

TEST(HelpPage, PressOnTheFreeAreaShowsTheMessageEveryTime)
{
    TempFolder program;
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    window->pageTabs->setCurrentWidget(window->helpPage);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    int expected = 0;
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button);
        QTest::mouseClick(window->helpScrollText, button, {}, QPoint(100, 80));
        QTest::mouseClick(window->creditFadeText, button, {}, QPoint(40, 12));
        EXPECT_EQ(dialogs.plainMessages.size(), expected);

        QTest::mouseClick(window->helpPage, button, {}, QPoint(5, 5));
        QTest::mouseClick(window->helpPage, button, {}, QPoint(200, 230));
        expected += 2;
        EXPECT_EQ(dialogs.plainMessages.size(), expected);

        // A double click is two presses: two messages. Sent to the window, so
        // that Qt itself makes the double click out of the second press.
        QTest::mouseDClick(window->windowHandle(), button, {}, window->helpPage->mapTo(window.get(), QPoint(200, 230)));
        expected += 2;
        EXPECT_EQ(dialogs.plainMessages.size(), expected) << "double click";
    }
    for (const QString& text : dialogs.plainMessages)
        EXPECT_EQ(text, QStringLiteral("小样上当了吧！还没写呢"));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(window->pageTabs->currentWidget(), window->helpPage);
}

} // namespace
} // namespace vandrel::test
