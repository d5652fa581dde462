#pragma once
// Scripted dialogs, scratch folders and a ready window for the window tests.

#include "ui/qt/dialogs.h"
#include "ui/qt/main_window.h"
#include "ui/qt/open_dialog_state.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QList>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class QMimeData;
class QPushButton;
class QUrl;

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vandrel::test {

// One message box as the window asked for it, with the state of the watched
// button at that moment.
struct Message {
    Message() = default;
    Message(QString text, QString caption, unsigned flags) : text(std::move(text)), caption(std::move(caption)), flags(flags) {}

    QString text;
    QString caption;
    unsigned flags = 0;
    bool buttonEnabled = true;
    QString buttonText;

    friend bool operator==(const Message& a, const Message& b)
    {
        return a.text == b.text && a.caption == b.caption && a.flags == b.flags;
    }
};
void PrintTo(const Message& message, std::ostream* out);

// Answers every box and file dialog from a script, and records them.
class FakeDialogs final : public Dialogs {
public:
    int message(const QString& text, const QString& caption, unsigned mbFlags) override;
    bool openFile(OpenDialogState& state) override;
    std::optional<QString> chooseFolder(const QString& startFolder) override;
    void plainMessage(const QString& text) override;
    void errorBox(const QString& text) override;

    // Answers for Yes/No boxes, in order; a Yes/No box without one fails the test.
    std::deque<int> answers;
    // Names to confirm in the file dialogs, in order; nullopt cancels. A
    // confirmation also picks the filter given in `filterChoices` (if any).
    std::deque<std::optional<QString>> files;
    std::deque<int> filterChoices;
    // Folders to confirm in the folder dialog, in order; nullopt cancels.
    std::deque<std::optional<QString>> folders;
    QStringList folderDialogStarts;
    // Runs inside each message box, before it "closes".
    std::function<void(const Message&)> onMessage;
    // Runs inside each error box.
    std::function<void(const QString&)> onError;
    QPushButton* watchedButton = nullptr;

    std::vector<Message> messages;
    // Which dialog each file dialog ran on, and the name it opened with.
    std::vector<const OpenDialogState*> openedDialogs;
    QStringList openedWithNames;
    QStringList plainMessages;
    QStringList errors;
};

// A folder for one test, removed afterwards.
class TempFolder {
public:
    TempFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes `content` to `name` in the folder and returns the full path.
    QString write(const QString& name, const QByteArray& content) const;
    QString makeFolder(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

// Copies `executable` into a fresh program folder as `name`; returns the folder.
void CopyExecutable(const QString& executable, const QString& folder, const QString& name = QStringLiteral("Xdelta.exe"));

// The work folder of this process, as the engine gives it (ends in '/').
QString WorkFolder();

// Sets an environment variable for the rest of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// A window built and created (PrepareAtCreation run) on the given program folder.
std::unique_ptr<MainWindow> MakeWindow(FakeDialogs& dialogs, const QString& programFolder);

// A fresh window on a program folder of its own, with scripted dialogs.
class WindowTest : public ::testing::Test {
protected:
    TempFolder program;
    FakeDialogs dialogs;
    std::unique_ptr<MainWindow> window = MakeWindow(dialogs, program.path());

    std::array<QLineEdit*, 6> fields() const
    {
        return {window->makeOriginalField, window->makeTargetField, window->makePatchField, window->applyOriginalField, window->applyPatchField, window->applyOutputField};
    }
};

// Shows the window and waits until it is active, for keyboard tests.
bool ShowActive(MainWindow& window);

// Sends a drag of `urls` over `target` and drops it; true if the drop was taken.
bool DropUrls(QWidget* target, const QList<QUrl>& urls);
bool DropMime(QWidget* target, QMimeData* mime);

} // namespace vandrel::test
