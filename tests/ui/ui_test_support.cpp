/*
 * Test helpers for the window tests. FakeDialogs answers each dialog from queues the test fills
 * beforehand and records what was asked; a dialog with no scripted answer fails the test but still
 * returns, so the window keeps running. TempFolder, ScopedEnv and CopyExecutable set up files and
 * environment before MakeWindow builds a MainWindow and runs PrepareAtCreation on it. DropUrls and
 * DropMime imitate drag and drop by sending the events straight to a widget.
 */
#include "ui_test_support.h"

#include "engine/commands/commands.h"
#include "engine/encoder/work_folder.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace vandrel::test {

void PrintTo(const Message& message, std::ostream* out)
{
    *out << "{\"" << message.text.toStdString() << "\", \"" << message.caption.toStdString() << "\", 0x" << std::hex
         << message.flags << std::dec << "}";
}

// Records the box with the watched button's state at that moment, so a test can check that the
// button was busy while the report showed.
int FakeDialogs::message(const QString& text, const QString& caption, unsigned mbFlags)
{
    Message shown(text, caption, mbFlags);
    if (watchedButton) {
        shown.buttonEnabled = watchedButton->isEnabled();
        shown.buttonText = watchedButton->text();
    }
    messages.push_back(shown);
    if (onMessage)
        onMessage(shown);
    // The low four bits choose the buttons; any box other than Yes/No returns OK without using an
    // answer.
    if ((mbFlags & 0x0Fu) != kMbYesNo)
        return kIdOk;
    // Answering No after the failure lets the command under test finish instead of hanging.
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return kIdNo;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

bool FakeDialogs::openFile(OpenDialogState& state)
{
    openedDialogs.push_back(&state);
    openedWithNames.append(state.FileName);
    // Each dialog uses one entry; a nullopt entry cancels and leaves state.FileName as the window
    // set it.
    if (files.empty()) {
        ADD_FAILURE() << "unexpected file dialog";
        return false;
    }
    const std::optional<QString> answer = files.front();
    files.pop_front();
    if (!answer)
        return false;
    state.FileName = *answer;
    // A filter choice is used only by a confirmed dialog, so cancelled dialogs never shift the
    // filter queue.
    if (!filterChoices.empty()) {
        state.filterIndex = filterChoices.front();
        filterChoices.pop_front();
    }
    return true;
}

std::optional<QString> FakeDialogs::chooseFolder(const QString& startFolder)
{
    folderDialogStarts.append(startFolder);
    if (folders.empty()) {
        ADD_FAILURE() << "unexpected folder dialog";
        return std::nullopt;
    }
    const std::optional<QString> answer = folders.front();
    folders.pop_front();
    return answer;
}

void FakeDialogs::plainMessage(const QString& text)
{
    plainMessages.append(text);
}

void FakeDialogs::errorBox(const QString& text)
{
    errors.append(text);
    if (onError)
        onError(text);
}

TempFolder::TempFolder()
{
    EXPECT_TRUE(m_dir.isValid());
}

QString TempFolder::write(const QString& name, const QByteArray& content) const
{
    const QString path = file(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    out.write(content);
    return path;
}

QString TempFolder::makeFolder(const QString& name) const
{
    EXPECT_TRUE(QDir(path()).mkpath(name));
    return file(name);
}

void CopyExecutable(const QString& executable, const QString& folder, const QString& name)
{
    const QString target = QDir(folder).filePath(name);
    // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(executable, target)) << executable.toStdString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString WorkFolder()
{
    return QFile::decodeName(QByteArray::fromStdString(GetWorkFolder()));
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : m_name(name)
{
    // Remembering whether the variable existed lets the destructor unset it rather than leave it
    // set to an empty value.
    if (qEnvironmentVariableIsSet(name))
        m_old = qgetenv(name);
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        qputenv(m_name, *m_old);
    else
        qunsetenv(m_name);
}

std::unique_ptr<MainWindow> MakeWindow(FakeDialogs& dialogs, const QString& programFolder)
{
    QString folder = programFolder;
    // The engine expects the folder with a trailing slash: "/tmp/x" becomes "/tmp/x/", passed in
    // the local 8-bit encoding.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    auto window = std::make_unique<MainWindow>(&dialogs, QFile::encodeName(folder).toStdString());
    window->PrepareAtCreation();
    return window;
}

bool ShowActive(MainWindow& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

bool DropMime(QWidget* target, QMimeData* mime)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A target that refuses the drag enter never gets the drop, just as in a real drag.
    if (!enter.isAccepted())
        return false;
    // The drop carries the action the target chose while handling the enter event.
    QDropEvent drop(QPointF(at), enter.dropAction(), mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

bool DropUrls(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    return DropMime(target, &mime);
}

} // namespace vandrel::test
