// While a job's process runs the window is painted, but it takes no input,
// asks before it closes, starts no second command by any route, and the help
// page's animations stand still, resuming afterwards without catching up.
// The encoder here waits for the test to open its gate: no timing involved.
#include "ui_test_support.h"

#include "engine/commands/commands.h"

#include "ui/qt/bit_button.h"
#include "ui/qt/help/fade_text.h"
#include "ui/qt/help/scroll_text.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

// Records the caption a button was painted with.
class PaintWatcher final : public QObject {
public:
    explicit PaintWatcher(QPushButton* button) : m_button(button) { button->installEventFilter(this); }
    QStringList captions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_button && event->type() == QEvent::Paint)
            captions.append(m_button->text());
        return false;
    }

private:
    QPushButton* m_button;
};

// Lets events through for a while: long enough for the help page's 60 ms
// step timer to fall due several times.
void ProcessEventsFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

TEST(BusyJob, WindowPaintedButDeafAndStillUntilTheJobEnds)
{
    TempFolder program;
    TempFolder files;
    CopyExecutable(QStringLiteral(GATED_ENCODER_PATH), program.path());
    const QString gate = files.file(QStringLiteral("gate"));
    ScopedEnv gateEnv("GATED_ENCODER_GATE", QFile::encodeName(gate));

    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    dialogs.watchedButton = window->makePatchButton;
    ASSERT_TRUE(ShowActive(*window));
    // Closing during the job asks whether to stop it; "No" lets it go on.
    dialogs.answers = {kIdNo};

    // The scroll text past its first rest, moving one row every 60 ms.
    ScrollText* scroll = window->helpScrollText;
    scroll->setAnimated(false);
    for (int i = 0; i < 5; ++i)
        scroll->step();
    scroll->setAnimated(true);
    const int offsetBefore = scroll->offset();
    const int fadeWeightBefore = window->creditFadeText->weight();

    const QString in1 = files.write(QStringLiteral("old.iso"), "old");
    const QString in2 = files.write(QStringLiteral("new.iso"), "new");
    window->makeOriginalField->setText(in1);
    window->makeTargetField->setText(in2);
    window->makePatchField->setText(files.file(QStringLiteral("fix.delta")));
    // The other page is ready to run too, had anything pressed its button.
    window->applyOriginalField->setText(in1);
    window->applyPatchField->setText(in2);
    window->applyOutputField->setText(files.file(QStringLiteral("rebuilt.iso")));

    PaintWatcher paints(window->makePatchButton);
    bool sawJob = false;
    QTimer::singleShot(0, window.get(), [&] {
        // We are inside the job: the button is busy and its process runs.
        sawJob = true;
        EXPECT_FALSE(window->makePatchButton->isEnabled());
        EXPECT_EQ(window->makePatchButton->text(), QStringLiteral("请稍候......"));

        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());

        // Keys and clicks are dropped, not kept for later.
        window->makeOriginalField->setFocus();
        QTest::keyClick(window->makeOriginalField, Qt::Key_A);
        QTest::keyClick(window->makeOriginalField, Qt::Key_Return);
        QTest::mouseClick(window->makeOriginalBrowse, Qt::LeftButton);
        QTest::mouseClick(window->pageTabs->tabBar(), Qt::LeftButton, {},
                          window->pageTabs->tabBar()->tabRect(1).center());
        EXPECT_EQ(window->makeOriginalField->text(), in1);
        EXPECT_EQ(window->pageTabs->currentWidget(), window->makePatchPage);

        // A press through the accessibility interface, or straight from
        // code, starts nothing either.
        QAccessibleInterface* other = QAccessible::queryAccessibleInterface(window->applyPatchButton);
        ASSERT_NE(other, nullptr);
        ASSERT_NE(other->actionInterface(), nullptr);
        other->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        window->applyPatchButton->click();
        window->makePatchButton->click();

        ProcessEventsFor(400);
        EXPECT_EQ(scroll->offset(), offsetBefore);
        EXPECT_EQ(window->creditFadeText->weight(), fadeWeightBefore);
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_TRUE(dialogs.openedDialogs.empty());
        EXPECT_TRUE(window->applyPatchButton->isEnabled());

        QFile(gate).open(QIODevice::WriteOnly);
    });

    window->makePatchButton->click();

    ASSERT_TRUE(sawJob);
    EXPECT_TRUE(paints.captions.contains(QStringLiteral("请稍候......")));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0],
              Message(QStringLiteral("是否停止当前任务？"), QStringLiteral("  提示"), kMbIconInformation | kMbYesNo));
    EXPECT_EQ(dialogs.messages[1].caption, QStringLiteral("信息"));
    EXPECT_FALSE(dialogs.messages[1].buttonEnabled);
    EXPECT_TRUE(dialogs.openedDialogs.empty());
    EXPECT_TRUE(window->makeOriginalField->text().isEmpty());
    EXPECT_EQ(window->applyOriginalField->text(), in1);
    EXPECT_EQ(window->applyOutputField->text(), files.file(QStringLiteral("rebuilt.iso")));

    // The scroll goes on from where it stood, one row at a time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->offset() != offsetBefore; }, 5000));
    EXPECT_EQ(scroll->offset(), offsetBefore + 1);

    // Nothing that was dropped during the job arrives now.
    ProcessEventsFor(100);
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_TRUE(dialogs.openedDialogs.empty());
    EXPECT_EQ(window->pageTabs->currentWidget(), window->makePatchPage);

    // And the window may be closed again.
    EXPECT_TRUE(window->close());
}

} // namespace
} // namespace vandrel::test
