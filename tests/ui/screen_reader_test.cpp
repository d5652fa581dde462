// What a screen reader is told about the main window: a window (AT-SPI's
// "frame") named by its title, not an unnamed client area ("filler").
#include "ui_test_support.h"

#include <QAccessible>
#include <QAccessibleInterface>

#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

TEST(ScreenReader, MainWindowIsAWindowNamedVandrel)
{
    FakeDialogs dialogs;
    TempFolder program;
    auto window = MakeWindow(dialogs, program.path());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Window);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Vandrel"));
    // Its controls are still reached through it.
    EXPECT_GT(accessible->childCount(), 0);
    // Only the main window: its pages keep their own roles.
    QAccessibleInterface* page = QAccessible::queryAccessibleInterface(window->makePatchPage);
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->role(), QAccessible::Window);
}

} // namespace
} // namespace vandrel::test
