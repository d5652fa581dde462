#pragma once
// Every modal box and file dialog of the Win32 window goes through this
// interface, so that tests can answer them with scripted replies.

#include <optional>
#include <string>

namespace vandrel::win32 {

// What a file-open dialog keeps between uses: its filter (pairs of a shown
// name and a pattern), the pair in use and the last confirmed name.
struct OpenDialogState final {
    std::wstring filter;       // "name|pattern|name|pattern"
    int filterIndex = 0;       // the pair in use, from 0
    std::wstring FileName;     // empty until a name is confirmed
    std::wstring initialFolder;  // where the dialog opens; empty: the system's choice
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A message box with MB_ flags (icon, OK or Yes/No); returns IDOK, IDYES or IDNO.
    virtual int Message(const std::wstring& text, const std::wstring& caption, unsigned flags) = 0;
    // Runs a file-open dialog on `state`; true when the user confirmed, and
    // only then are its FileName and filter choice updated.
    virtual bool OpenFile(OpenDialogState& state) = 0;
    // Runs the folder dialog, opening in `startFolder`; the folder
    // confirmed, or nothing when cancelled.
    virtual std::optional<std::wstring> ChooseFolder(const std::wstring& startFolder) = 0;
    // A plain box under the application title: no icon, one OK button.
    virtual void PlainMessage(const std::wstring& text) = 0;
    // The error box for an error that escaped a handler.
    virtual void ErrorBox(const std::wstring& text) = 0;
};

inline constexpr wchar_t kApplicationTitle[] = L"Vandrel";

} // namespace vandrel::win32
