#pragma once
// The system's own message boxes and file-open dialog, owned by one window.

#include "ui/win32/dialogs.h"

#include <windows.h>

namespace vandrel::win32 {

class SystemDialogs final : public Dialogs {
public:
    explicit SystemDialogs(HWND owner = nullptr) : m_owner(owner) {}
    void SetOwner(HWND owner) { m_owner = owner; }

    int Message(const std::wstring& text, const std::wstring& caption, unsigned flags) override;
    bool OpenFile(OpenDialogState& state) override;
    std::optional<std::wstring> ChooseFolder(const std::wstring& startFolder) override;
    void PlainMessage(const std::wstring& text) override;
    void ErrorBox(const std::wstring& text) override;

private:
    HWND m_owner;
};

// "a|b|c|d" -> "a\0b\0c\0d\0\0", the filter form of the file-open dialog.
std::wstring NullSeparatedFilter(const std::wstring& pipeFilter);

} // namespace vandrel::win32
