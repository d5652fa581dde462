// The creation handler in the window: the encoder's status text and an error
// on the way (the start clean-up itself is tested in tests/ui_core).
#include "ui_test_support.h"

#include "engine/job/job_lock.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "ui/cli/command_line.h"
#include "ui/core/opening_patch.h"
#include "ui/qt/bit_button.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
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
    // No place is usable: the temporary one is open to others, and a file
    // stands where the cache folder would be.
    TempFolder temp;
    const QString work = temp.makeFolder(QStringLiteral("vandrel-%1").arg(::getuid()));
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0777), 0);
    const QString cache = temp.write(QStringLiteral("cache"), "a file");
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp.path()));
    ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache));

    TempFolder program;
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    ASSERT_EQ(dialogs.errors.size(), 1);
    const QString text = dialogs.errors[0];
    EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot create the work folder \"") + cache)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char('.'))) << text.toStdString();
    EXPECT_EQ(window->statusPanel(0)->text(), kBuiltIn);

    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->pageTabs->currentWidget(), window->makePatchPage);

    // Once the folder is private again, the first command chooses the
    // encoder that start-up could not, and the job runs.
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0700), 0);
    TempFolder files;
    window->makeOriginalField->setText(files.write(QStringLiteral("old.bin"), QByteArray(4096, 'a')));
    window->makeTargetField->setText(files.write(QStringLiteral("new.bin"), QByteArray(4096, 'b')));
    window->makePatchField->setText(files.file(QStringLiteral("p.delta")));
    window->makePatchButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, files.file(QStringLiteral("p.delta")) + QStringLiteral(" 补丁制作成功"));
    EXPECT_EQ(QString::fromStdString(EncoderPath()), work + QStringLiteral("/Xdelta.exe"));
}

// A set as the program's one argument (a double-click on it, a drop on the
// program's icon) opens the window on its apply page with the set filled in;
// a command runs the command line instead. A kit's set beside the program is
// proposed only when it is the one set there.
TEST(StartUp, ASetAsTheArgumentOpensTheApplyPageWithIt)
{
    using Args = std::vector<std::string>;
    for (const auto& [arguments, window] : std::vector<std::pair<Args, bool>>{
             {{"/d/season.vandrel.zip"}, true}, {{"season.vandrel.zip"}, true}, {{"make"}, false},
             {{"apply"}, false}, {{"--help"}, false}, {{"-f"}, false}, {{"a", "b"}, false}, {{""}, false}})
        EXPECT_EQ(cli::OpensTheWindow(arguments), window) << (arguments.empty() ? "" : arguments.front());

    EXPECT_EQ(PatchToOpenWith({"/d/a.vandrel.zip"}, {"/p/kit.vandrel.zip"}), "/d/a.vandrel.zip") << "the argument first";
    EXPECT_EQ(PatchToOpenWith({}, {"/p/kit.vandrel.zip"}), "/p/kit.vandrel.zip");
    EXPECT_EQ(PatchToOpenWith({}, {"/p/a.vandrel.zip", "/p/b.vandrel.zip"}), std::nullopt) << "two sets: none chosen";
    EXPECT_EQ(PatchToOpenWith({}, {}), std::nullopt);

    TempFolder program;
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    window->OpenWithPatch("/d/season.vandrel.zip");
    EXPECT_EQ(window->pageTabs->currentWidget(), window->applyPatchPage);
    EXPECT_EQ(window->applyPatchField->text(), QStringLiteral("/d/season.vandrel.zip"));
    EXPECT_EQ(window->applyPatchLabel->text(), QStringLiteral("补丁集"));
    EXPECT_TRUE(window->applyOriginalField->text().isEmpty());
}

} // namespace
} // namespace vandrel::test
