// The keyboard: where the focus starts, the Tab order of each page, and what
// Enter presses.
#include "ui_test_support.h"

#include "ui/qt/bit_button.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

class KeyboardTest : public ::testing::Test {
protected:
    // Without a shown, active window QApplication::focusWidget() reports no widget, and every key
    // press below would go nowhere, so each test stops here if the window cannot be made active.
    void SetUp() override { ASSERT_TRUE(ShowActive(*window)); }

    QWidget* focus() const { return QApplication::focusWidget(); }
    // A missing focus prints as "(none)" in the failure message instead of dereferencing a null
    // widget.
    QString focusName() const { return focus() ? focus()->objectName() : QStringLiteral("(none)"); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Each key goes to whatever holds the focus at that moment, so a run of presses follows
        // the focus as each press moves it.
        QTest::keyClick(focus(), Qt::Key(key), modifiers);
    }

    // These members are declared before `window` because its initialiser reads `dialogs` and
    // `program.path()`, so they must be constructed first.
    TempFolder program;
    FakeDialogs dialogs;
    std::unique_ptr<MainWindow> window = MakeWindow(dialogs, program.path());
};

TEST_F(KeyboardTest, FocusStartsOnTheTabRowAndTabWalksThePage)
{
    EXPECT_EQ(focus(), window->pageTabs->tabBar());
    // The order runs down the three fields first, then down the three browse buttons, then to the
    // command button; it does not go row by row.
    const QStringList makePatch = {"makeOriginalField", "makeTargetField", "makePatchField", "makeOriginalBrowse", "makeTargetBrowse", "makePatchBrowse", "makePatchButton"};
    for (const QString& name : makePatch) {
        press(Qt::Key_Tab);
        EXPECT_EQ(focusName(), name);
    }
    // After the seventh stop Tab wraps back to the tab row, so one full cycle has eight stops.
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), window->pageTabs->tabBar());

    window->pageTabs->setCurrentWidget(window->applyPatchPage);
    // Switching the page does not by itself put the focus on the tab row, so it is set there and
    // the walk starts from the same place as on the first page.
    window->pageTabs->tabBar()->setFocus();
    const QStringList applyPatch = {"applyOriginalField", "applyPatchField", "applyOutputField", "applyOriginalBrowse", "applyPatchBrowse", "applyOutputBrowse", "applyPatchButton"};
    for (const QString& name : applyPatch) {
        press(Qt::Key_Tab);
        EXPECT_EQ(focusName(), name);
    }
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), window->pageTabs->tabBar());
}

// One row per starting focus; a null `pressed` means no button may fire at all.
struct EnterCase {
    const char* name;
    int page;
    const char* focus;  // object name, or "tabs"
    int key;
    const char* pressed;  // the button Enter must press, or nullptr
};

TEST_F(KeyboardTest, EnterPressesThePagesCommandButtonOrTheFocusedBrowseButton)
{
    const EnterCase cases[] = {
        {"field of the make-patch page", 0, "makeTargetField", Qt::Key_Return, "makePatchButton"},
        {"output field, keypad Enter", 0, "makePatchField", Qt::Key_Enter, "makePatchButton"},
        {"tab row on the make-patch page", 0, "tabs", Qt::Key_Return, "makePatchButton"},
        {"command button itself", 0, "makePatchButton", Qt::Key_Return, "makePatchButton"},
        {"field of the apply-patch page", 1, "applyPatchField", Qt::Key_Return, "applyPatchButton"},
        {"tab row on the apply-patch page", 1, "tabs", Qt::Key_Enter, "applyPatchButton"},
        {"browse button", 0, "makeTargetBrowse", Qt::Key_Return, "makeTargetBrowse"},
        {"browse button of the apply-patch page", 1, "applyOutputBrowse", Qt::Key_Enter, "applyOutputBrowse"},
        {"help page", 2, "tabs", Qt::Key_Return, nullptr},
    };
    // The list is collected once; every case then checks every button it holds, not just the one
    // expected to fire.
    const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.name);
        window->pageTabs->setCurrentIndex(c.page);
        QWidget* target = qstrcmp(c.focus, "tabs") == 0 ? window->pageTabs->tabBar()
                                                         : window->findChild<QWidget*>(QString::fromLatin1(c.focus));
        ASSERT_NE(target, nullptr);
        target->setFocus();
        // This check is needed because `press` sends the key to `focus()`; if `setFocus` had not
        // taken effect, the key would land elsewhere.
        ASSERT_EQ(focus(), target);

        // New spies for each case start every count at zero; they are held by pointer because
        // QSignalSpy cannot be copied.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QPushButton* button : buttons)
            spies.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
        // One cancelled answer is queued; a browse button that runs takes it, leaving `files`
        // empty, which the last check of the loop reads.
        dialogs.files = {std::nullopt};  // a browse dialog, if any, is cancelled
        dialogs.messages.clear();

        press(c.key);

        for (qsizetype i = 0; i < buttons.size(); ++i) {
            // Exactly one button should count one click and all others zero; for example, Return
            // in makeTargetField must click makePatchButton once and leave the six browse buttons
            // at zero.
            const bool expected = c.pressed && buttons[i]->objectName() == QLatin1String(c.pressed);
            EXPECT_EQ(spies[std::size_t(i)]->count(), expected ? 1 : 0) << buttons[i]->objectName().toStdString();
        }
        // With empty fields, a command shows its first check's message.
        const bool command = c.pressed && QByteArray(c.pressed).endsWith("PatchButton");
        ASSERT_EQ(dialogs.messages.size(), command ? 1u : 0u);
        if (command) {
            EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("请指定一个合法的 \"原始文件路径\""));
        }
        EXPECT_EQ(dialogs.files.empty(), c.pressed && QByteArray(c.pressed).endsWith("Browse"));
    }
}

TEST_F(KeyboardTest, TabRowSwitchesPagesByKeyboard)
{
    // The focus starts on the tab row, so each Right moves one page on: two presses go from the
    // first page to the third.
    press(Qt::Key_Right);
    EXPECT_EQ(window->pageTabs->currentWidget(), window->applyPatchPage);
    press(Qt::Key_Right);
    EXPECT_EQ(window->pageTabs->currentWidget(), window->helpPage);
}

} // namespace
} // namespace vandrel::test
