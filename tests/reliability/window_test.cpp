// Names that reach the commands through the window: dropped from a file
// manager (file:// URLs carrying the name's raw bytes, percent-encoded),
// converted to field text and back to bytes for the job.

#include "snapshot.h"
#include "test_support.h"

#include "engine/commands/commands.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/main_window.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "ui/qt/text_conversion.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace vandrel::reliability {
namespace {

// Each message is stored as "caption | text | flags" and every question is answered No, so a
// question the job asks shows up as an extra entry in the one-message check below.
class AnsweringDialogs final : public Dialogs {
public:
    int message(const QString& text, const QString& caption, unsigned flags) override
    {
        messages.push_back((caption + QStringLiteral(" | ") + text).toStdString() + " | " + std::to_string(flags));
        return kIdNo;
    }
    bool openFile(OpenDialogState&) override { return false; }
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }
    void plainMessage(const QString& text) override { messages.push_back(text.toStdString()); }
    void errorBox(const QString& text) override { messages.push_back("error | " + text.toStdString()); }

    std::vector<std::string> messages;
};

// What a file manager puts on the clipboard for a file: its bytes, percent-encoded.
QUrl FileUrl(const std::string& path)
{
    // Every byte is encoded except '/' and the unreserved characters, so a space becomes %20 and a
    // raw 0xFF byte reaches the window as %FF rather than as text.
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

// Refuses early when the field turns down the drag-enter; the drop then reuses the action the
// field chose on entering.
bool Drop(QWidget* target, const std::string& path)
{
    QMimeData mime;
    mime.setUrls({FileUrl(path)});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), enter.dropAction(), &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// name labels the case in test output, while part is the raw text put into both file names.
struct NameCase {
    const char* name;
    std::string part;
};

// Prints only the label, so gtest never writes out the raw bytes of part.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.name;
}

class Window : public ::testing::TestWithParam<NameCase> {};

// The original and the target are dropped on their fields, the proposed patch
// name is kept, and the make-patch button is pressed.
TEST_P(Window, DroppedNamesMakeAPatch)
{
    test::TempDir program;
    test::TempDir files;
    const std::string original = files / ("old " + GetParam().part + ".iso");
    const std::string target = files / ("new " + GetParam().part + ".iso");
    const std::string bytes = test::RandomBytes(64 * 1024, 4);
    test::WriteFile(original, bytes);
    test::WriteFile(target, test::ChangedCopy(bytes));
    // Taken before the window exists, so anything the window or job writes beside the inputs shows
    // up in the comparison.
    const Snapshot before = TakeSnapshot(files.path());

    AnsweringDialogs dialogs;
    auto window = std::make_unique<MainWindow>(&dialogs, program.path());
    window->PrepareAtCreation();
    ASSERT_TRUE(Drop(window->makeOriginalField, original));
    ASSERT_TRUE(Drop(window->makeTargetField, target));
    const QString patch = window->makePatchField->text();
    ASSERT_FALSE(patch.isEmpty()) << "a patch name is proposed";
    window->MakePatchPressed();

    // Turns the field text back into the bytes used for the job, so a name with invalid UTF-8 can
    // be compared byte for byte.
    const std::string patchBytes = PathBytes(patch);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "信息 | " + MessageText(patchBytes + " 补丁制作成功").toStdString() + " | 64");
    EXPECT_EQ(patchBytes, files / ("new " + GetParam().part + ".iso-old " + GetParam().part + ".iso.delta"))
        << "the proposed name keeps the dropped names' bytes";
    Snapshot after = TakeSnapshot(files.path());
    // Keys are relative, so removing the folder prefix from the patch path gives exactly the key
    // Walk made for the new patch; every other key must match the earlier record.
    after.erase(patchBytes.substr(files.path().size()));
    EXPECT_EQ(after, before) << "the inputs are unchanged and only the patch was written";
}

// One case mixes shell, script and quoting characters, the other bytes that are not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Reliability, Window,
    ::testing::Values(NameCase{"ShellAndScriptCharacters", "新建 $(touch PWNED) `x` %PATH% \"q\" ;&|"},
                      NameCase{"InvalidUtf8", "\xff\xfe\xc3("}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vandrel::reliability
