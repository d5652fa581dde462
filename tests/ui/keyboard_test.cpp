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
    void SetUp() override { ASSERT_TRUE(ShowActive(*window)); }

    QWidget* focus() const { return QApplication::focusWidget(); }
    QString focusName() const { return focus() ? focus()->objectName() : QStringLiteral("(none)"); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(focus(), Qt::Key(key), modifiers);
    }

    TempFolder program;
    FakeDialogs dialogs;
    std::unique_ptr<TFrmMain> window = MakeWindow(dialogs, program.path());
};

TEST_F(KeyboardTest, FocusStartsOnTheTabRowAndTabWalksThePage)
{
    EXPECT_EQ(focus(), window->PageControl1->tabBar());
    const QStringList makePatch = {"Edit1", "Edit2", "Edit3", "Button2", "Button3", "Button4", "BitBtn1"};
    for (const QString& name : makePatch) {
        press(Qt::Key_Tab);
        EXPECT_EQ(focusName(), name);
    }
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), window->PageControl1->tabBar());

    window->PageControl1->setCurrentWidget(window->TabSheet2);
    window->PageControl1->tabBar()->setFocus();
    const QStringList applyPatch = {"Edit4", "Edit5", "Edit6", "Button5", "Button6", "Button7", "BitBtn2"};
    for (const QString& name : applyPatch) {
        press(Qt::Key_Tab);
        EXPECT_EQ(focusName(), name);
    }
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), window->PageControl1->tabBar());
}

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
        {"field of the make-patch page", 0, "Edit2", Qt::Key_Return, "BitBtn1"},
        {"output field, keypad Enter", 0, "Edit3", Qt::Key_Enter, "BitBtn1"},
        {"tab row on the make-patch page", 0, "tabs", Qt::Key_Return, "BitBtn1"},
        {"command button itself", 0, "BitBtn1", Qt::Key_Return, "BitBtn1"},
        {"field of the apply-patch page", 1, "Edit5", Qt::Key_Return, "BitBtn2"},
        {"tab row on the apply-patch page", 1, "tabs", Qt::Key_Enter, "BitBtn2"},
        {"browse button", 0, "Button3", Qt::Key_Return, "Button3"},
        {"browse button of the apply-patch page", 1, "Button7", Qt::Key_Enter, "Button7"},
        {"help page", 2, "tabs", Qt::Key_Return, nullptr},
    };
    const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.name);
        window->PageControl1->setCurrentIndex(c.page);
        QWidget* target = qstrcmp(c.focus, "tabs") == 0 ? window->PageControl1->tabBar()
                                                         : window->findChild<QWidget*>(QString::fromLatin1(c.focus));
        ASSERT_NE(target, nullptr);
        target->setFocus();
        ASSERT_EQ(focus(), target);

        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QPushButton* button : buttons)
            spies.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
        dialogs.files = {std::nullopt};  // a browse dialog, if any, is cancelled
        dialogs.messages.clear();

        press(c.key);

        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const bool expected = c.pressed && buttons[i]->objectName() == QLatin1String(c.pressed);
            EXPECT_EQ(spies[std::size_t(i)]->count(), expected ? 1 : 0) << buttons[i]->objectName().toStdString();
        }
        // With empty fields, a command shows its first check's message.
        const bool command = c.pressed && QByteArray(c.pressed).startsWith("BitBtn");
        ASSERT_EQ(dialogs.messages.size(), command ? 1u : 0u);
        if (command) {
            EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("请指定一个合法的 \"原始文件路径\""));
        }
        EXPECT_EQ(dialogs.files.empty(), c.pressed && QByteArray(c.pressed).startsWith("Button"));
    }
}

TEST_F(KeyboardTest, TabRowSwitchesPagesByKeyboard)
{
    press(Qt::Key_Right);
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSheet2);
    press(Qt::Key_Right);
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSheet3);
}

} // namespace
} // namespace vandrel::test
