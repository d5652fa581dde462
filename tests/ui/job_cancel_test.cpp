// Stopping a running job from the window: Esc or closing asks first; "Yes"
// ends the encoder and its interpreter, reports the cancel, frees the button,
// keeps the fields, leaves the work folder clean, and after a close closes
// the window. Meanwhile the second status panel shows the job's progress.
// The encoder here waits for a gate that is never opened.
#include "ui_test_support.h"

#include "engine/commands/commands.h"
#include "ui/qt/bit_button.h"
#include "ui/qt/termination_signals.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace vandrel::test {
namespace {

// Live processes whose command line holds `needle` (a process that has
// ended shows none).
int ProcessesWith(const QByteArray& needle)
{
    // Walks /proc and skips every entry whose name is not a number, that is, not a process id. It
    // reads each cmdline, whose arguments are separated by NULs; turning the NULs into spaces lets
    // a needle that holds spaces still match. An entry that cannot be opened, such as a process
    // that ended meanwhile, is not counted.
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (file.open(QIODevice::ReadOnly) && file.readAll().replace('\0', ' ').contains(needle))
            ++count;
    }
    return count;
}

// How the running job is told to stop: Esc in a field, or closing the window.
enum class StopBy { EscKey, Closing };

struct CancelCase {
    const char* name;
    StopBy by;
    // Whether the window is still visible once the cancel has finished.
    bool windowStaysOpen;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const CancelCase& c, std::ostream* out)
{
    *out << c.name;
}

class JobCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(JobCancel, YesStopsTheJobAndKeepsTheFields)
{
    const CancelCase& c = GetParam();
    TempFolder program;
    TempFolder files;
    // The gated encoder goes into the program folder, where the test expects it as Xdelta.exe; its
    // full path is the needle for ProcessesWith. The gate file "never" is never created, so the
    // encoder waits until it is ended.
    CopyExecutable(QStringLiteral(GATED_ENCODER_PATH), program.path());
    const QByteArray encoder = QFile::encodeName(program.file(QStringLiteral("Xdelta.exe")));
    ScopedEnv gateEnv("GATED_ENCODER_GATE", QFile::encodeName(files.file(QStringLiteral("never"))));

    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    dialogs.watchedButton = window->makePatchButton;
    ASSERT_TRUE(ShowActive(*window));
    // Kept so the test can check that the second panel returns to its usual text after the job.
    const QString usualPanelText = window->statusPanel(1)->text();

    const QString in1 = files.write(QStringLiteral("old.iso"), QByteArray(64 * 1024, 'o'));
    const QString in2 = files.write(QStringLiteral("new.iso"), QByteArray(64 * 1024, 'n'));
    const QString out = files.file(QStringLiteral("fix.delta"));
    window->makeOriginalField->setText(in1);
    window->makeTargetField->setText(in2);
    window->makePatchField->setText(out);
    // The single Yes answers the stop question.
    dialogs.answers = {kIdYes};

    // Once the job's progress shows (or after a generous while), ask to stop.
    QString progressText;
    int encodersDuringJob = 0;
    int checks = 0;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
        progressText = window->statusPanel(1)->text();
        if (!progressText.startsWith(QStringLiteral("已完成 ")) && ++checks < 400)
            return;
        poll.stop();
        // Counted while the job runs, to show that exactly one encoder is live before the stop.
        encodersDuringJob = ProcessesWith(encoder);
        if (c.by == StopBy::EscKey)
            QTest::keyClick(window->makeOriginalField, Qt::Key_Escape);
        else
            EXPECT_FALSE(window->close()) << "the window stays until the job has stopped";
    });
    poll.start();

    // The poll fires during this click, and the job keeps events flowing until it ends, so the
    // checks below see the state after the stop.
    window->makePatchButton->click();

    EXPECT_TRUE(progressText.startsWith(QStringLiteral("已完成 "))) << progressText.toStdString();
    EXPECT_EQ(encodersDuringJob, 1);
    // Two messages: the stop question, whose caption starts with two spaces, and the cancel
    // report, shown while the button is still disabled.
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0],
              Message(QStringLiteral("是否停止当前任务？"), QStringLiteral("  提示"), kMbIconInformation | kMbYesNo));
    EXPECT_EQ(dialogs.messages[1], Message(out + QStringLiteral(" 任务已取消"), QStringLiteral("信息"),
                                           kMbIconInformation | kMbOk));
    EXPECT_FALSE(dialogs.messages[1].buttonEnabled);

    EXPECT_TRUE(window->makePatchButton->isEnabled());
    EXPECT_EQ(window->makePatchButton->text(), QStringLiteral("制作补丁"));
    EXPECT_EQ(window->makeOriginalField->text(), in1);
    EXPECT_EQ(window->makeTargetField->text(), in2);
    EXPECT_EQ(window->makePatchField->text(), out);
    EXPECT_EQ(window->statusPanel(1)->text(), usualPanelText);
    EXPECT_EQ(window->isVisible(), c.windowStaysOpen);

    // The work folder's script, logs and encoder copy must be gone, and no output file may be
    // left.
    const QDir work(WorkFolder());
    for (const char* name : {"temp.cmd", "error.log", "event.log", "Xdelta.exe"})
        EXPECT_FALSE(work.exists(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(QFile::exists(out));
    // Ended processes can linger for a moment, so both are waited for up to 30 seconds. The
    // interpreter is found by the temp.cmd path in its command line.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessesWith(encoder) == 0; }, 30000)) << "the encoder still runs";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ProcessesWith(QFile::encodeName(WorkFolder() + QStringLiteral("temp.cmd"))) == 0; }, 30000))
        << "the interpreter still runs";
}

// Esc leaves the window open; a close request closes it once the job has stopped.
INSTANTIATE_TEST_SUITE_P(Window, JobCancel,
                         ::testing::Values(CancelCase{"EscKey", StopBy::EscKey, true},
                                           CancelCase{"Closing", StopBy::Closing, false}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

TEST(JobCancel, NoLetsTheJobGoOn)
{
    TempFolder program;
    TempFolder files;
    CopyExecutable(QStringLiteral(GATED_ENCODER_PATH), program.path());
    // Here the gate is a file the test can create, so the encoder is able to finish.
    const QString gate = files.file(QStringLiteral("gate"));
    ScopedEnv gateEnv("GATED_ENCODER_GATE", QFile::encodeName(gate));

    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    ASSERT_TRUE(ShowActive(*window));
    window->makeOriginalField->setText(files.write(QStringLiteral("old.iso"), "old"));
    window->makeTargetField->setText(files.write(QStringLiteral("new.iso"), "new"));
    window->makePatchField->setText(files.file(QStringLiteral("fix.delta")));
    dialogs.answers = {kIdNo};
    // The gate opens while the question is on show: the job then ends as usual.
    dialogs.onMessage = [&](const Message& shown) {
        // The gate opens only when the stop question, with its two-space caption, is shown, so the
        // job cannot end before the No is given.
        if (shown.caption == QStringLiteral("  提示"))
            QFile(gate).open(QIODevice::WriteOnly);
    };
    // Queued before the click, so the Esc is sent once the job's loop runs, while the job is live.
    QTimer::singleShot(0, window.get(), [&] { QTest::keyClick(window->makeOriginalField, Qt::Key_Escape); });

    window->makePatchButton->click();

    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("是否停止当前任务？"));
    EXPECT_EQ(dialogs.messages[1].text, files.file(QStringLiteral("fix.delta")) + QStringLiteral(" 补丁制作成功"));
    // No lets the job run on to a success, which empties the fields, unlike a cancel.
    EXPECT_TRUE(window->makeOriginalField->text().isEmpty());
    EXPECT_TRUE(window->isVisible());
}

struct SignalCase {
    const char* name;
    int signalNumber;
};

class EndedFromOutside : public ::testing::TestWithParam<SignalCase> {};

// A logout, `kill` or Ctrl+C in the middle of a job stops it as a cancel
// does: no question, the encoder and its interpreter end, the temporary
// output and the scratch files go, and then the program ends.
TEST_P(EndedFromOutside, InTheMiddleOfAJobStopsItAsACancelDoes)
{
    const SignalCase& c = GetParam();
    TempFolder program;
    TempFolder files;
    CopyExecutable(QStringLiteral(GATED_ENCODER_PATH), program.path());
    const QByteArray encoder = QFile::encodeName(program.file(QStringLiteral("Xdelta.exe")));
    ScopedEnv gateEnv("GATED_ENCODER_GATE", QFile::encodeName(files.file(QStringLiteral("never"))));

    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    // Signals reach the window through TerminationSignals. endProgram is replaced so that the test
    // records the signal number instead of ending the test process.
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, window.get(), &MainWindow::EndOnSignal);
    std::vector<int> ended;
    window->endProgram = [&](int signalNumber) { ended.push_back(signalNumber); };
    ASSERT_TRUE(ShowActive(*window));

    const QString in1 = files.write(QStringLiteral("old.iso"), QByteArray(64 * 1024, 'o'));
    const QString in2 = files.write(QStringLiteral("new.iso"), QByteArray(64 * 1024, 'n'));
    const QString out = files.file(QStringLiteral("fix.delta"));
    window->makeOriginalField->setText(in1);
    window->makeTargetField->setText(in2);
    window->makePatchField->setText(out);

    // Once the encoder writes its temporary output, the signal arrives.
    QStringList leftBesideDuringJob;
    int checks = 0;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
        // The signal is held back until the encoder runs and its temporary output, named
        // fix.delta.vandrel- plus a suffix, sits beside the output, or until 400 checks, about 20
        // seconds, have passed.
        leftBesideDuringJob = QDir(files.path()).entryList({QStringLiteral("fix.delta.vandrel-*")}, QDir::Files);
        if ((leftBesideDuringJob.isEmpty() || ProcessesWith(encoder) == 0) && ++checks < 400)
            return;
        poll.stop();
        // raise delivers the signal to this process itself, as a logout, kill or Ctrl+C would.
        std::raise(c.signalNumber);
    });
    poll.start();

    window->makePatchButton->click();

    EXPECT_EQ(leftBesideDuringJob.size(), 1) << "the job had its temporary output when the signal came";
    // A signal stops the job without asking, so the only message is the cancel report.
    ASSERT_EQ(dialogs.messages.size(), 1u) << "no question asked";
    EXPECT_EQ(dialogs.messages[0], Message(out + QStringLiteral(" 任务已取消"), QStringLiteral("信息"),
                                           kMbIconInformation | kMbOk));
    EXPECT_EQ(ended, std::vector<int>{c.signalNumber});
    EXPECT_FALSE(window->isVisible()) << "the window closes";
    // Both the final output and its temporary file must be gone; here the work folder must also
    // lose output.note.
    EXPECT_TRUE(QDir(files.path()).entryList({QStringLiteral("fix.delta*")}, QDir::Files).isEmpty())
        << "neither the output nor its temporary file";
    const QDir work(WorkFolder());
    for (const char* name : {"temp.cmd", "error.log", "event.log", "Xdelta.exe", "output.note"})
        EXPECT_FALSE(work.exists(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessesWith(encoder) == 0; }, 30000)) << "the encoder still runs";
}

// Each parameterized test in this suite runs once each for SIGTERM, SIGINT and SIGHUP.
INSTANTIATE_TEST_SUITE_P(Window, EndedFromOutside,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// The same while the inputs are hashed, before the encoder starts: the
// reading threads are let go, so the stop is never held up by a read.
TEST_P(EndedFromOutside, WhileTheInputsAreHashedStopsTheJob)
{
    const SignalCase& c = GetParam();
    TempFolder program;
    TempFolder files;
    CopyExecutable(QStringLiteral(GATED_ENCODER_PATH), program.path());
    const QByteArray encoder = QFile::encodeName(program.file(QStringLiteral("Xdelta.exe")));

    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, window.get(), &MainWindow::EndOnSignal);
    std::vector<int> ended;
    window->endProgram = [&](int signalNumber) { ended.push_back(signalNumber); };
    ASSERT_TRUE(ShowActive(*window));

    // Sparse and large: hashing it lasts far longer than the test.
    const QString in1 = files.write(QStringLiteral("old.iso"), QByteArray());
    // qint64{64} << 30 is 68,719,476,736 bytes (64 GiB). resize extends the empty file without
    // writing its bytes, and hashing that much data outlasts the test.
    ASSERT_TRUE(QFile::resize(in1, qint64{64} << 30));
    const QString in2 = files.write(QStringLiteral("new.iso"), QByteArray(64 * 1024, 'n'));
    const QString out = files.file(QStringLiteral("fix.delta"));
    window->makeOriginalField->setText(in1);
    window->makeTargetField->setText(in2);
    window->makePatchField->setText(out);

    // Once the hashing shows its progress, the signal arrives.
    QString progressText;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
        progressText = window->statusPanel(1)->text();
        // No check limit here: the poll waits for as long as hashing takes to show progress.
        if (!progressText.startsWith(QStringLiteral("已完成 ")))
            return;
        poll.stop();
        std::raise(c.signalNumber);
    });
    poll.start();

    window->makePatchButton->click();

    EXPECT_TRUE(progressText.startsWith(QStringLiteral("已完成 "))) << progressText.toStdString();
    ASSERT_EQ(dialogs.messages.size(), 1u) << "no question asked";
    EXPECT_EQ(dialogs.messages[0], Message(out + QStringLiteral(" 任务已取消"), QStringLiteral("信息"),
                                           kMbIconInformation | kMbOk));
    EXPECT_EQ(ended, std::vector<int>{c.signalNumber});
    EXPECT_FALSE(window->isVisible()) << "the window closes";
    EXPECT_TRUE(QDir(files.path()).entryList({QStringLiteral("fix.delta*")}, QDir::Files).isEmpty());
    EXPECT_EQ(ProcessesWith(encoder), 0) << "the encoder never started";
    const QDir work(WorkFolder());
    // Xdelta.exe is left out of this list because the job never reached the encoder.
    for (const char* name : {"temp.cmd", "error.log", "event.log", "output.note"})
        EXPECT_FALSE(work.exists(QString::fromLatin1(name))) << name;
}

TEST(EndedFromOutside, WithoutAJobTheWindowClosesAndTheProgramEnds)
{
    TempFolder program;
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, window.get(), &MainWindow::EndOnSignal);
    std::vector<int> ended;
    window->endProgram = [&](int signalNumber) { ended.push_back(signalNumber); };
    ASSERT_TRUE(ShowActive(*window));
    // With no job running, SIGTERM closes the window and ends the program without any message.
    std::raise(SIGTERM);
    // endProgram is called only after pending events run, so the test waits up to 10 seconds for
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ended.empty(); }, 10000));
    EXPECT_EQ(ended, std::vector<int>{SIGTERM});
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(dialogs.messages.empty());
}

} // namespace
} // namespace vandrel::test
