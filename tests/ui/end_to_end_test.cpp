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

#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QApplication>
#include <QUrl>
#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

// Runs the make and apply pages end to end on real files in temporary folders, with FakeDialogs
// answering message boxes and folder dialogs from queued values and recording what was shown.
// Image makes the test data: a QRandomGenerator with a fixed seed gives the same bytes on every
// run, filling size / 4 32-bit words, so every size used here is a multiple of 4. Each test reads
// whole files back with ReadAll and compares them with the bytes that went in, and checks the
// exact messages. PickFromMenu chooses folders through a browse button's right-click menu.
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
    // An unreadable file reads as empty, so a byte comparison against expected data fails instead
    // of stopping the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(EndToEnd, MakeThenApplyRebuildsTheTargetByteForByte)
{
    TempFolder program;  // nothing beside the program: the built-in encoder
    TempFolder files;
    FakeDialogs dialogs;
    // The one Yes answers the overwrite question in the second apply round; the make step and the
    // first round ask none.
    dialogs.answers = {kIdYes};
    auto window = MakeWindow(dialogs, program.path());
    // An empty program folder leaves the window on its built-in encoder, which the first status
    // panel names.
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
    // The built-in encoder leaves no encoder copy in the work folder.
    EXPECT_FALSE(QFile::exists(WorkFolder() + QStringLiteral("Xdelta.exe")));

    window->pageTabs->setCurrentWidget(window->applyPatchPage);
    // Round 0 writes a fresh output. Round 1 finds it already there, so a Yes/No question comes
    // first and the success message has a different caption. A success empties the fields, so they
    // are refilled each round.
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
    // Applying a patch never changes the original.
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
    // VANDREL_PROGRAM is the program's path, supplied as a macro. waitForFinished(-1) waits with
    // no time limit, and stderr is printed if the exit code is not 0.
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
    // These bytes are not VCDIFF data. The report passes on the encoder's own message, which
    // starts with xdelta3:, and the original field is emptied even though the job failed.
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
// Picks `item` of the menu that a right click on `button` opens.
void PickFromMenu(QPushButton* button, const QString& item)
{
    // The zero-delay timer is armed before the request because it fires only once an event loop
    // runs, and by then the menu is the active popup. Return on the active action picks it. If no
    // item matches, the menu is closed so that the test does not hang on it.
    QTimer::singleShot(0, [item] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == item) {
                menu->setActiveAction(action);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(menu, &press);
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << item.toStdString();
        menu->close();
    });
    // Emitting the signal opens the menu as a right click at (4, 4) would, with no real mouse
    // needed.
    emit button->customContextMenuRequested(QPoint(4, 4));
}

// Folders chosen with the mouse alone: the browse button's menu, the folder
// dialog and a drop; the labels say "目录" and "补丁集", the set's name and
// its output folder are proposed, and the set is made and applied.
TEST(EndToEnd, FoldersChosenWithTheMouseMakeAndApplyAPatchSet)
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

    // Each folder dialog takes the next queued folder: old for the original, then new for the
    // target.
    dialogs.folders = {oldFolder, newFolder};
    PickFromMenu(window->makeOriginalBrowse, QStringLiteral("选择文件夹…"));
    PickFromMenu(window->makeTargetBrowse, QStringLiteral("选择文件夹…"));
    EXPECT_EQ(window->makeOriginalField->text(), oldFolder);
    EXPECT_EQ(window->makeTargetLabel->text(), QStringLiteral("目标目录"));
    EXPECT_EQ(window->makePatchLabel->text(), QStringLiteral("补丁集"));
    // The proposed set name is the target folder's name, a dash, the original's name and
    // .vandrel.zip, placed beside the target: new-old.vandrel.zip.
    const QString setPath = files.file(QStringLiteral("new-old.vandrel.zip"));
    ASSERT_EQ(window->makePatchField->text(), setPath);
    window->makePatchButton->click();
    ASSERT_EQ(dialogs.messages, (std::vector<Message>{{setPath + QStringLiteral(" 补丁集制作成功"),
                                                        QStringLiteral("信息"), kMbIconInformation}}));
    EXPECT_TRUE(window->makeOriginalField->text().isEmpty());
    EXPECT_EQ(window->makeOriginalLabel->text(), QStringLiteral("原始文件")) << "the emptied field names a file again";
    // The patch field has no folder to offer: its button opens no menu.
    EXPECT_EQ(window->makePatchBrowse->contextMenuPolicy(), Qt::DefaultContextMenu);

    window->pageTabs->setCurrentWidget(window->applyPatchPage);
    dialogs.folders = {oldFolder};
    PickFromMenu(window->applyOriginalBrowse, QStringLiteral("选择文件夹…"));
    // Dropping the set proposes its output: the set's name up to the first dash, new, in the set's
    // folder. That is the new folder, which already exists.
    ASSERT_TRUE(DropUrls(window->applyPatchField, {QUrl::fromLocalFile(setPath)}));
    const QString outFolder = files.file(QStringLiteral("new"));
    EXPECT_EQ(window->applyOutputField->text(), outFolder) << "the set's name up to its first dash";
    EXPECT_EQ(window->applyOutputLabel->text(), QStringLiteral("生成目录"));
    window->applyPatchButton->click();
    // messages was not cleared, so [0] is still the make success and [1] is the refusal of the
    // existing folder.
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, outFolder + QStringLiteral(" 已存在。补丁集只写入新的文件夹，请换一个名称"))
        << "an output folder that exists is never merged into";
    const QString rebuilt = files.file(QStringLiteral("rebuilt"));
    window->applyOutputField->setText(rebuilt);
    window->applyPatchButton->click();
    ASSERT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(dialogs.messages[2].text, rebuilt + QStringLiteral(" 补丁集应用成功！"));
    EXPECT_TRUE(ReadAll(rebuilt + QStringLiteral("/disc/track.bin")) == newImage);
    EXPECT_TRUE(ReadAll(rebuilt + QStringLiteral("/readme.txt")) == QByteArray("new file"));
    // Three folder dialogs in all: two on the make page and one on the apply page.
    EXPECT_EQ(dialogs.folderDialogStarts.size(), 3);
}

} // namespace
} // namespace vandrel::test
