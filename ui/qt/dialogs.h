#pragma once
// Every modal box and file dialog of the window goes through this interface,
// so that tests can answer them with scripted replies.

#include <QString>

#include <optional>

namespace vandrel {

struct OpenDialogState;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A message box with the classic MB_ flags (icon, OK or Yes/No); returns
    // kIdOk, kIdYes or kIdNo.
    virtual int message(const QString& text, const QString& caption, unsigned mbFlags) = 0;
    // Runs a file-open dialog on `state`; true when the user confirmed, and
    // only then are its FileName and filter choice updated.
    virtual bool openFile(OpenDialogState& state) = 0;
    // Runs the folder dialog, opening in `startFolder`; the folder confirmed,
    // or nothing when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& startFolder) = 0;
    // A plain dialog under the application title: no icon, one OK button.
    virtual void plainMessage(const QString& text) = 0;
    // The error box for an error that escaped a handler.
    virtual void errorBox(const QString& text) = 0;
};

} // namespace vandrel
