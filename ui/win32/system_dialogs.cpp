#include "ui/win32/system_dialogs.h"

#include <commdlg.h>

#include <vector>

namespace vandrel::win32 {

std::wstring NullSeparatedFilter(const std::wstring& pipeFilter)
{
    std::wstring filter = pipeFilter;
    for (wchar_t& c : filter)
        if (c == L'|')
            c = L'\0';
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    return filter;
}

int SystemDialogs::Message(const std::wstring& text, const std::wstring& caption, unsigned flags)
{
    return MessageBoxW(m_owner, text.c_str(), caption.c_str(), flags);
}

bool SystemDialogs::OpenFile(OpenDialogState& state)
{
    const std::wstring filter = NullSeparatedFilter(state.filter);
    // Long paths fit: the dialog reports a longer name as a failure otherwise.
    std::vector<wchar_t> name(32768, L'\0');
    state.FileName.copy(name.data(), name.size() - 1);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = static_cast<DWORD>(state.filterIndex + 1);
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrInitialDir = state.initialFolder.empty() ? nullptr : state.initialFolder.c_str();
    // The chosen file need not exist (an output is named here too); the
    // current folder of the program is left alone.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLESIZING;
    if (!GetOpenFileNameW(&dialog))
        return false;
    state.FileName = name.data();
    state.filterIndex = static_cast<int>(dialog.nFilterIndex) - 1;
    return true;
}

void SystemDialogs::PlainMessage(const std::wstring& text)
{
    MessageBoxW(m_owner, text.c_str(), kApplicationTitle, MB_OK);
}

void SystemDialogs::ErrorBox(const std::wstring& text)
{
    MessageBoxW(m_owner, text.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
}

} // namespace vandrel::win32
