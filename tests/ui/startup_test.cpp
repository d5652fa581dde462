// The creation handler in the window: the encoder's status text and an error
// on the way (the start clean-up itself is tested in tests/ui_core).
#include "ui_test_support.h"

#include "engine/job_lock.h"
#include "engine/work_folder.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::test {
namespace {

const QString kBuiltIn = QStringLiteral("使用内置： xdelta3.0");
const QString kExternal = QStringLiteral("使用外置：Xdelta.exe");

TEST(StartUp, BuiltInEncoderKeepsTheDesignedStatusText)
{
    TempFolder program;
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    EXPECT_EQ(window->statusPanel(0)->text(), kBuiltIn);
    EXPECT_EQ(QString::fromStdString(EncoderPath()), WorkFolder() + QStringLiteral("Xdelta.exe"));
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST(StartUp, ExternalEncoderBesideTheProgramIsNamedInTheStatusBar)
{
    for (const QString& name : {QStringLiteral("Xdelta.exe"), QStringLiteral("xdelta.exe"), QStringLiteral("XDELTA.EXE")}) {
        SCOPED_TRACE(name.toStdString());
        TempFolder program;
        CopyExecutable(QStringLiteral(FAKE_ENCODER_PATH), program.path(), name);
        FakeDialogs dialogs;
        auto window = MakeWindow(dialogs, program.path());
        EXPECT_EQ(window->statusPanel(0)->text(), kExternal);
        EXPECT_EQ(QString::fromStdString(EncoderPath()), program.file(name));
    }
}

TEST(StartUp, AFolderNamedLikeTheEncoderIsNoEncoder)
{
    TempFolder program;
    program.makeFolder(QStringLiteral("Xdelta.exe"));
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    EXPECT_EQ(window->statusPanel(0)->text(), kBuiltIn);
}

TEST(StartUp, AnErrorIsShownAndTheWindowStillOpens)
{
    // A work folder that others may write to is refused.
    TempFolder temp;
    const QString work = temp.makeFolder(QStringLiteral("vandrel-%1").arg(::getuid()));
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0777), 0);
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp.path()));

    TempFolder program;
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    ASSERT_EQ(dialogs.errors.size(), 1);
    const QString text = dialogs.errors[0];
    EXPECT_TRUE(text.startsWith(QStringLiteral("The work folder \"") + work)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char('.'))) << text.toStdString();
    EXPECT_EQ(window->statusPanel(0)->text(), kBuiltIn);

    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSheet1);
}

} // namespace
} // namespace vandrel::test
