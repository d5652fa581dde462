// While a job's process runs the window is painted, but it takes no input,
// asks before it closes, starts no second command by any route, and the help
// page's animations stand still, resuming afterwards without catching up.
// The encoder here waits for the test to open its gate: no timing involved.
#include "ui_test_support.h"

#include "engine/commands.h"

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
    dialogs.watchedButton = window->BitBtn1;
    ASSERT_TRUE(ShowActive(*window));
    // Closing during the job asks whether to stop it; "No" lets it go on.
    dialogs.answers = {kIdNo};

    // The scroll text past its first rest, moving one row every 60 ms.
    ScrollText* scroll = window->CnAAScrollText1;
    scroll->setAnimated(false);
    for (int i = 0; i < 5; ++i)
        scroll->step();
    scroll->setAnimated(true);
    const int offsetBefore = scroll->offset();
    const int fadeWeightBefore = window->CnAAFadeText1->weight();

    const QString in1 = files.write(QStringLiteral("old.iso"), "old");
    const QString in2 = files.write(QStringLiteral("new.iso"), "new");
    window->Edit1->setText(in1);
    window->Edit2->setText(in2);
    window->Edit3->setText(files.file(QStringLiteral("fix.delta")));
    // The other page is ready to run too, had anything pressed its button.
    window->Edit4->setText(in1);
    window->Edit5->setText(in2);
    window->Edit6->setText(files.file(QStringLiteral("rebuilt.iso")));

    PaintWatcher paints(window->BitBtn1);
    bool sawJob = false;
    QTimer::singleShot(0, window.get(), [&] {
        // We are inside the job: the button is busy and its process runs.
        sawJob = true;
        EXPECT_FALSE(window->BitBtn1->isEnabled());
        EXPECT_EQ(window->BitBtn1->text(), QStringLiteral("请稍候......"));

        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());

        // Keys and clicks are dropped, not kept for later.
        window->Edit1->setFocus();
        QTest::keyClick(window->Edit1, Qt::Key_A);
        QTest::keyClick(window->Edit1, Qt::Key_Return);
        QTest::mouseClick(window->Button2, Qt::LeftButton);
        QTest::mouseClick(window->PageControl1->tabBar(), Qt::LeftButton, {},
                          window->PageControl1->tabBar()->tabRect(1).center());
        EXPECT_EQ(window->Edit1->text(), in1);
        EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSheet1);

        // A press through the accessibility interface, or straight from
        // code, starts nothing either.
        QAccessibleInterface* other = QAccessible::queryAccessibleInterface(window->BitBtn2);
        ASSERT_NE(other, nullptr);
        ASSERT_NE(other->actionInterface(), nullptr);
        other->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        window->BitBtn2->click();
        window->BitBtn1->click();

        ProcessEventsFor(400);
        EXPECT_EQ(scroll->offset(), offsetBefore);
        EXPECT_EQ(window->CnAAFadeText1->weight(), fadeWeightBefore);
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_TRUE(dialogs.openedDialogs.empty());
        EXPECT_TRUE(window->BitBtn2->isEnabled());

        QFile(gate).open(QIODevice::WriteOnly);
    });

    window->BitBtn1->click();

    ASSERT_TRUE(sawJob);
    EXPECT_TRUE(paints.captions.contains(QStringLiteral("请稍候......")));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0],
              Message(QStringLiteral("是否停止当前任务？"), QStringLiteral("  提示"), kMbIconInformation | kMbYesNo));
    EXPECT_EQ(dialogs.messages[1].caption, QStringLiteral("信息"));
    EXPECT_FALSE(dialogs.messages[1].buttonEnabled);
    EXPECT_TRUE(dialogs.openedDialogs.empty());
    EXPECT_TRUE(window->Edit1->text().isEmpty());
    EXPECT_EQ(window->Edit4->text(), in1);
    EXPECT_EQ(window->Edit6->text(), files.file(QStringLiteral("rebuilt.iso")));

    // The scroll goes on from where it stood, one row at a time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->offset() != offsetBefore; }, 5000));
    EXPECT_EQ(scroll->offset(), offsetBefore + 1);

    // Nothing that was dropped during the job arrives now.
    ProcessEventsFor(100);
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_TRUE(dialogs.openedDialogs.empty());
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSheet1);

    // And the window may be closed again.
    EXPECT_TRUE(window->close());
}

} // namespace
} // namespace vandrel::test
