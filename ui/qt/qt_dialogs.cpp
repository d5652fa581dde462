#include "ui/qt/qt_dialogs.h"

#include "engine/commands/commands.h"
#include "ui/qt/open_dialog_state.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>

namespace vandrel {

namespace {

QMessageBox::Icon IconFor(unsigned mbFlags)
{
    switch (mbFlags & 0xF0u) {
    case kMbIconInformation:
        return QMessageBox::Information;
    case kMbIconWarning:
        return QMessageBox::Warning;
    case 0x10u:  // MB_ICONERROR
        return QMessageBox::Critical;
    case 0x20u:  // MB_ICONQUESTION
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

int RunBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
           QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons, owner);
    box.setTextFormat(Qt::PlainText);  // a path must never be read as markup
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
}

} // namespace

int QtDialogs::message(const QString& text, const QString& caption, unsigned mbFlags)
{
    if ((mbFlags & 0x0Fu) == kMbYesNo) {
        const int pressed = RunBox(m_owner, IconFor(mbFlags), caption, text, QMessageBox::Yes | QMessageBox::No);
        return pressed == QMessageBox::Yes ? kIdYes : kIdNo;
    }
    RunBox(m_owner, IconFor(mbFlags), caption, text, QMessageBox::Ok);
    return kIdOk;
}

bool QtDialogs::openFile(OpenDialogState& state)
{
    QFileDialog dialog(m_owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Any name may be typed, whether or not the file exists.
    dialog.setFileMode(QFileDialog::AnyFile);
    // The shown names already carry their patterns, e.g. "镜像文件(*.iso)".
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(state.nameFilters);
    dialog.selectNameFilter(state.selectedNameFilter());
    // The folder the window chose; the last name is offered only where it
    // lies, since selecting a full path would open the dialog in its folder.
    if (!state.InitialDir.isEmpty())
        dialog.setDirectory(state.InitialDir);
    if (!state.FileName.isEmpty() &&
        (state.InitialDir.isEmpty() || QFileInfo(state.FileName).absoluteDir() == QDir(state.InitialDir)))
        dialog.selectFile(state.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    state.FileName = dialog.selectedFiles().constFirst();
    // With the details hidden, Qt may report the shown name alone.
    const int index = state.indexOfFilter(dialog.selectedNameFilter());
    if (index >= 0)
        state.filterIndex = index;
    return true;
}

std::optional<QString> QtDialogs::chooseFolder(const QString& startFolder)
{
    QFileDialog dialog(m_owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!startFolder.isEmpty())
        dialog.setDirectory(startFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void QtDialogs::plainMessage(const QString& text)
{
    // Centred on the screen, like the platform's plain message dialog.
    RunBox(nullptr, QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

void QtDialogs::errorBox(const QString& text)
{
    RunBox(m_owner, QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

} // namespace vandrel
