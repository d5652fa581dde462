// A user's whole round trip through the window with the built-in encoder:
// make a patch of two disc images, rebuild the new one from the old one and
// the patch, and compare byte for byte.
#include "ui_test_support.h"

#include "engine/commands/commands.h"
#include "engine/encoder/work_folder.h"
#include "ui/qt/bit_button.h"

#include <QFile>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

QByteArray Image(quint32 seed, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(EndToEnd, MakeThenApplyRebuildsTheTargetByteForByte)
{
    TempFolder program;  // nothing beside the program: the built-in encoder
    TempFolder files;
    FakeDialogs dialogs;
    dialogs.answers = {kIdYes};
    auto window = MakeWindow(dialogs, program.path());
    ASSERT_EQ(window->statusPanel(0)->text(), QStringLiteral("使用内置： xdelta3.0"));

    QByteArray oldImage = Image(1, 1 << 20);
    QByteArray newImage = oldImage;
    newImage.replace(4096, 8192, Image(2, 8192));
    newImage.append(Image(3, 65536));
    const QString oldPath = files.write(QStringLiteral("disc-1.0.iso"), oldImage);
    const QString newPath = files.write(QStringLiteral("disc-1.1.iso"), newImage);
    const QString patchPath = files.file(QStringLiteral("disc-1.1.iso-disc-1.0.iso.delta"));
    const QString rebuiltPath = files.file(QStringLiteral("rebuilt 1.1.iso"));

    window->makeOriginalField->setText(oldPath);
    window->makeTargetField->setText(newPath);
    window->makePatchField->setText(patchPath);
    window->makePatchButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], (Message{patchPath + QStringLiteral(" 补丁制作成功"), QStringLiteral("信息"),
                                            kMbIconInformation}));
    const qint64 patchSize = QFile(patchPath).size();
    EXPECT_GT(patchSize, 0);
    EXPECT_LT(patchSize, newImage.size() / 4);
    EXPECT_FALSE(QFile::exists(WorkFolder() + QStringLiteral("Xdelta.exe")));

    window->pageTabs->setCurrentWidget(window->applyPatchPage);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "fresh" : "overwrite");
        dialogs.messages.clear();
        window->applyOriginalField->setText(oldPath);
        window->applyPatchField->setText(patchPath);
        window->applyOutputField->setText(rebuiltPath);
        window->applyPatchButton->click();
        const QString success = rebuiltPath + QStringLiteral(" 应用补丁成功！");
        if (round == 0) {
            EXPECT_EQ(dialogs.messages, (std::vector<Message>{{success, QStringLiteral("信息"), kMbIconInformation}}));
        } else {
            ASSERT_EQ(dialogs.messages.size(), 2u);
            EXPECT_EQ(dialogs.messages[0].flags, unsigned(kMbIconInformation | kMbYesNo));
            EXPECT_EQ(dialogs.messages[1], (Message{success, QStringLiteral("提示"), kMbIconInformation}));
        }
        EXPECT_TRUE(ReadAll(rebuiltPath) == newImage);
        EXPECT_TRUE(window->applyOriginalField->text().isEmpty());
        EXPECT_TRUE(window->applyPatchField->text().isEmpty());
        EXPECT_TRUE(window->applyOutputField->text().isEmpty());
    }
    EXPECT_TRUE(ReadAll(oldPath) == oldImage);
}

// A patch made by `vandrel make` (the program run as a process) applies in
// the window: the command line and the window make the same patches.
TEST(EndToEnd, APatchMadeOnTheCommandLineAppliesInTheWindow)
{
    TempFolder program;
    TempFolder files;
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    QByteArray oldImage = Image(4, 1 << 19);
    QByteArray newImage = oldImage;
    newImage.replace(1000, 4096, Image(5, 4096));
    const QString oldPath = files.write(QStringLiteral("old.iso"), oldImage);
    const QString newPath = files.write(QStringLiteral("new.iso"), newImage);
    const QString patchPath = files.file(QStringLiteral("cli.delta"));
    // The program's work folder is one of its own: other tests' jobs run beside it.
    TempFolder place;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), place.path());
    QProcess make;
    make.setProcessEnvironment(environment);
    make.setWorkingDirectory(files.path());
    make.start(QStringLiteral(VANDREL_PROGRAM), {QStringLiteral("make"), oldPath, newPath, patchPath});
    ASSERT_TRUE(make.waitForFinished(-1));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    const QString rebuiltPath = files.file(QStringLiteral("rebuilt.iso"));
    window->pageTabs->setCurrentWidget(window->applyPatchPage);
    window->applyOriginalField->setText(oldPath);
    window->applyPatchField->setText(patchPath);
    window->applyOutputField->setText(rebuiltPath);
    window->applyPatchButton->click();
    EXPECT_EQ(dialogs.messages, (std::vector<Message>{{rebuiltPath + QStringLiteral(" 应用补丁成功！"),
                                                        QStringLiteral("信息"), kMbIconInformation}}));
    EXPECT_TRUE(ReadAll(rebuiltPath) == newImage);
}

TEST(EndToEnd, ACorruptPatchReportsTheEncodersOwnWords)
{
    TempFolder program;
    TempFolder files;
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    window->applyOriginalField->setText(files.write(QStringLiteral("old.iso"), Image(4, 4096)));
    window->applyPatchField->setText(files.write(QStringLiteral("bad.delta"), "this is no VCDIFF data"));
    window->applyOutputField->setText(files.file(QStringLiteral("out.iso")));
    window->applyPatchButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, QStringLiteral("提示"));
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("xdelta3: "))) << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(window->applyOriginalField->text().isEmpty());
}

// Folders typed into the fields make a patch set, and the window applies it
// into a new folder, with the same messages as for single files.
TEST(EndToEnd, FoldersTypedIntoTheFieldsMakeAndApplyAPatchSet)
{
    TempFolder program;
    TempFolder files;
    FakeDialogs dialogs;
    auto window = MakeWindow(dialogs, program.path());
    QByteArray oldImage = Image(6, 1 << 18);
    QByteArray newImage = oldImage;
    newImage.replace(2000, 4096, Image(7, 4096));
    const QString oldFolder = files.makeFolder(QStringLiteral("old"));
    const QString newFolder = files.makeFolder(QStringLiteral("new"));
    files.makeFolder(QStringLiteral("old/disc"));
    files.makeFolder(QStringLiteral("new/disc"));
    files.write(QStringLiteral("old/disc/track.bin"), oldImage);
    files.write(QStringLiteral("new/disc/track.bin"), newImage);
    files.write(QStringLiteral("new/readme.txt"), QByteArray("new file"));
    const QString setPath = files.file(QStringLiteral("update.vandrel.zip"));

    window->makeOriginalField->setText(oldFolder);
    window->makeTargetField->setText(newFolder);
    window->makePatchField->setText(setPath);
    window->makePatchButton->click();
    ASSERT_EQ(dialogs.messages, (std::vector<Message>{{setPath + QStringLiteral(" 补丁集制作成功"),
                                                        QStringLiteral("信息"), kMbIconInformation}}));
    EXPECT_TRUE(window->makeOriginalField->text().isEmpty());

    const QString outFolder = files.file(QStringLiteral("rebuilt"));
    window->pageTabs->setCurrentWidget(window->applyPatchPage);
    window->applyOriginalField->setText(oldFolder);
    window->applyPatchField->setText(setPath);
    window->applyOutputField->setText(outFolder);
    window->applyPatchButton->click();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, outFolder + QStringLiteral(" 补丁集应用成功！"));
    EXPECT_TRUE(ReadAll(outFolder + QStringLiteral("/disc/track.bin")) == newImage);
    EXPECT_TRUE(ReadAll(outFolder + QStringLiteral("/readme.txt")) == QByteArray("new file"));
}

} // namespace
} // namespace vandrel::test
