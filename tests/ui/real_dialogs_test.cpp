// The program's real boxes: shown for real, read and closed by a timer.
#include "ui_test_support.h"

#include "engine/commands/commands.h"
#include "ui/qt/bit_button.h"
#include "ui/qt/main_window.h"
#include "ui/qt/open_dialog_state.h"
#include "ui/qt/qt_dialogs.h"
#include "ui/qt/start_up.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::test {
namespace {

// Filled in by the CloseNextBox timer; `seen` stays false if no message box ever appeared.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool applicationModal = false;
};

// Waits for the next modal message box, notes what it shows and presses `press`.
void CloseNextBox(SeenBox& seen, QMessageBox::StandardButton press)
{
    // A zero timer fires once the event loop runs, which is inside the modal box's own loop; when
    // no modal box exists yet it re-arms itself and tries again on the next pass. `seen` is held
    // by reference, so it must outlive the box.
    QTimer::singleShot(0, [&seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            CloseNextBox(seen, press);
            return;
        }
        seen.seen = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.applicationModal = box->windowModality() == Qt::ApplicationModal;
        for (QAbstractButton* button : box->buttons())
            seen.buttons.append(button->text());
        // The click closes the box, so the blocking call that opened it returns.
        box->button(press)->click();
    });
}

TEST(RealDialogs, YesNoQuestionReturnsTheAnswer)
{
    QtDialogs dialogs;
    // Each pass presses one button and expects the matching return id.
    for (auto [press, expected] : {std::pair{QMessageBox::Yes, kIdYes}, std::pair{QMessageBox::No, kIdNo}}) {
        SeenBox seen;
        CloseNextBox(seen, press);
        const int answer =
            dialogs.message(QStringLiteral("/x/a.delta 文件已存在是否要覆盖该文件？ "), QStringLiteral("  提示"),
                            kMbIconInformation | kMbYesNo);
        EXPECT_EQ(answer, expected);
        ASSERT_TRUE(seen.seen);
        // The title is compared exactly, leading spaces included.
        EXPECT_EQ(seen.title, QStringLiteral("  提示"));
        EXPECT_EQ(seen.icon, QMessageBox::Information);
        EXPECT_EQ(seen.buttons.size(), 2);
        EXPECT_TRUE(seen.applicationModal);
    }
}

TEST(RealDialogs, WarningBoxWithOneButton)
{
    QtDialogs dialogs;
    SeenBox seen;
    CloseNextBox(seen, QMessageBox::Ok);
    EXPECT_EQ(dialogs.message(QStringLiteral("<b>/x/a.delta</b> 补丁制作失败"), QStringLiteral("  错误"),
                              kMbIconWarning),
              kIdOk);
    EXPECT_EQ(seen.title, QStringLiteral("  错误"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons.size(), 1);
}

// An error on the way to the window: the real error box, captioned with the
// program's title, and then the window opens.
TEST(RealDialogs, ErrorBoxDuringStartUp)
{
    TempFolder temp;
    // The work folder under TMPDIR is made with mode 0777 and XDG_CACHE_HOME names a plain file
    // rather than a folder; under this setup the start-up step reports the error asserted below.
    const QString work = temp.makeFolder(QStringLiteral("vandrel-%1").arg(::getuid()));
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0777), 0);
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp.path()));
    ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(temp.write(QStringLiteral("cache"), "a file")));

    MainWindow window;  // the program's own dialogs
    SeenBox seen;
    // The timer is armed before PrepareAtCreation because that call blocks while the box is open.
    CloseNextBox(seen, QMessageBox::Ok);
    window.PrepareAtCreation();
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, QStringLiteral("Vandrel"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons.size(), 1);
    EXPECT_TRUE(seen.text.startsWith(QStringLiteral("Cannot create the work folder")));
    EXPECT_TRUE(seen.text.endsWith(QLatin1Char('.')));
    // The window must still open after the error box is closed.
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
}

// A command's message through the real box, and the help page's plain one.
TEST(RealDialogs, WindowBoxesForAFieldCheckAndTheHelpPage)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    SeenBox check;
    CloseNextBox(check, QMessageBox::Ok);
    // All fields are empty, so the first field check fails and its message box appears.
    window.makePatchButton->click();
    ASSERT_TRUE(check.seen);
    EXPECT_EQ(check.title, QStringLiteral("  提示"));
    EXPECT_EQ(check.text, QStringLiteral("请指定一个合法的 \"原始文件路径\""));
    EXPECT_EQ(check.icon, QMessageBox::Information);

    window.pageTabs->setCurrentWidget(window.helpPage);
    SeenBox plain;
    CloseNextBox(plain, QMessageBox::Ok);
    QTest::mouseClick(window.helpPage, Qt::RightButton, {}, QPoint(5, 230));
    ASSERT_TRUE(plain.seen);
    EXPECT_EQ(plain.title, QStringLiteral("Vandrel"));
    EXPECT_EQ(plain.text, QStringLiteral("小样上当了吧！还没写呢"));
    EXPECT_EQ(plain.icon, QMessageBox::NoIcon);
    EXPECT_EQ(plain.buttons.size(), 1);
}

// The file dialog shows the filter names as written, opens on the dialog's
// current name and filter, and keeps both when cancelled.
TEST(RealDialogs, FileDialogKeepsNameAndFilter)
{
    TempFolder files;
    const QString chosen = files.write(QStringLiteral("new.rar"), "x");
    QtDialogs dialogs;
    OpenDialogState state(QStringLiteral("镜像文件(*.iso)|*.iso|压缩档(*.rar)|*.rar|所有文件(*.*)|*.*"));

    struct Seen {
        QStringList shownFilters;
        QString selectedFilter;
        QStringList selectedFiles;
    };
    // Arms a timer that records what the open file dialog shows, then runs `act` on it; the ASSERT
    // inside only leaves the lambda.
    const auto answer = [](Seen& seen, std::function<void(QFileDialog*)> act) {
        QTimer::singleShot(0, [&seen, act] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The type list is looked up by object name; if it is not found, `shownFilters` stays
            // empty and the later comparison fails.
            if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
                for (int i = 0; i < types->count(); ++i)
                    seen.shownFilters.append(types->itemText(i));
            }
            seen.selectedFilter = dialog->selectedNameFilter();
            seen.selectedFiles = dialog->selectedFiles();
            act(dialog);
        });
    };

    Seen first;
    answer(first, [&](QFileDialog* dialog) {
        // Selecting the second entry is what makes `filterIndex` read 1 after the dialog is
        // accepted.
        dialog->selectNameFilter(state.nameFilters[1]);
        dialog->selectFile(chosen);
        static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    });
    ASSERT_TRUE(dialogs.openFile(state));
    // Only the names are shown, without the "(pattern)" part that `nameFilters` appends.
    EXPECT_EQ(first.shownFilters,
              (QStringList{QStringLiteral("镜像文件(*.iso)"), QStringLiteral("压缩档(*.rar)"), QStringLiteral("所有文件(*.*)")}));
    // Qt reports the shown name of the selected filter.
    EXPECT_EQ(first.selectedFilter, QStringLiteral("镜像文件(*.iso)"));
    EXPECT_EQ(state.FileName, chosen);
    EXPECT_EQ(state.filterIndex, 1);

    Seen second;
    // On cancel the dialog has still opened on the name and filter stored by the first run, and
    // the state keeps both.
    answer(second, [](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(dialogs.openFile(state));
    EXPECT_EQ(second.selectedFilter, QStringLiteral("压缩档(*.rar)"));
    EXPECT_EQ(second.selectedFiles, QStringList{chosen});
    EXPECT_EQ(state.FileName, chosen);
    EXPECT_EQ(state.filterIndex, 1);

    // A name that does not exist yet may be typed.
    Seen third;
    const QString typed = files.file(QStringLiteral("not yet.iso"));
    answer(third, [&](QFileDialog* dialog) {
        dialog->selectFile(typed);
        static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    });
    ASSERT_TRUE(dialogs.openFile(state));
    EXPECT_EQ(state.FileName, typed);
}

// Qt's own texts in Chinese whatever the locale: the standard buttons of the
// boxes and Qt's file dialog, where the desktop offers none of its own.
TEST(RealDialogs, StandardButtonsAndTheFileDialogReadChinese)
{
    // With an English default locale, the Chinese texts below can only come from the loaded
    // translations.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(LoadChineseTranslations());
    QtDialogs dialogs;

    SeenBox question;
    CloseNextBox(question, QMessageBox::No);
    dialogs.message(QStringLiteral("是否覆盖？"), QStringLiteral("  提示"), kMbIconInformation | kMbYesNo);
    EXPECT_EQ(question.buttons, (QStringList{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")}));
    SeenBox info;
    CloseNextBox(info, QMessageBox::Ok);
    dialogs.message(QStringLiteral("完成"), QStringLiteral("信息"), kMbIconInformation);
    EXPECT_EQ(info.buttons, QStringList{QStringLiteral("确定")});

    TempFolder files;
    OpenDialogState state(QStringLiteral("补丁包(*.delta)|*.delta|所有文件(*.*)|*.*"));
    // Opening in an empty folder keeps the dialog's widgets free of file names.
    state.InitialDir = files.path();
    QStringList buttons;
    QStringList labels;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Only visible buttons and labels count, since the dialog also holds hidden ones.
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->isVisible())
                buttons.append(button->text());
        for (auto* label : dialog->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                labels.append(label->text());
        dialog->reject();
    });
    EXPECT_FALSE(dialogs.openFile(state));
    EXPECT_TRUE(buttons.contains(QStringLiteral("打开(&O)"))) << buttons.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("取消"))) << buttons.join(QLatin1Char('|')).toStdString();
    // "Look in", "File name" and "Files of type" in Chinese too.
    for (const QString& label : labels)
        EXPECT_FALSE(label.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}")))) << label.toStdString();
    // The default locale is put back so later tests are not affected.
    QLocale::setDefault(QLocale::system());
}

} // namespace
} // namespace vandrel::test
