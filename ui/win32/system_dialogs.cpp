/*
 * Implements the dialog interface with the system's message boxes, the common file-open dialog and
 * the shell's folder browser, all owned by one window handle that can be set after construction.
 * The file dialog starts from an OpenDialogState and writes the choice back into it; paths come
 * back as wide strings.
 */
#include "ui/win32/system_dialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

namespace vandrel::win32 {

std::wstring NullSeparatedFilter(const std::wstring& pipeFilter)
{
    std::wstring filter = pipeFilter;
    for (wchar_t& c : filter)
        if (c == L'|')
            c = L'\0';
    // The first terminator ends the last item, the second ends the list.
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
    // At most size - 1 characters are copied, so the buffer keeps a terminator; a longer name is
    // cut.
    state.FileName.copy(name.data(), name.size() - 1);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_owner;
    dialog.lpstrFilter = filter.c_str();
    // The dialog counts filters from 1, the state from 0.
    dialog.nFilterIndex = static_cast<DWORD>(state.filterIndex + 1);
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrInitialDir = state.initialFolder.empty() ? nullptr : state.initialFolder.c_str();
    // The chosen file need not exist (an output is named here too); the
    // current folder of the program is left alone.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLESIZING;
    // On cancel or failure the state is left as it was.
    if (!GetOpenFileNameW(&dialog))
        return false;
    state.FileName = name.data();
    state.filterIndex = static_cast<int>(dialog.nFilterIndex) - 1;
    return true;
}

namespace {

// The folder dialog opens where the window asks.
int CALLBACK FolderDialogOpened(HWND dialog, UINT message, LPARAM, LPARAM startFolder)
{
    if (message == BFFM_INITIALIZED && startFolder != 0)
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, startFolder);
    return 0;
}

} // namespace

std::optional<std::wstring> SystemDialogs::ChooseFolder(const std::wstring& startFolder)
{
    BROWSEINFOW info{};
    info.hwndOwner = m_owner;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = FolderDialogOpened;
    // The pointer stays valid because SHBrowseForFolderW does not return until the browser closes;
    // 0 tells the callback to leave the start selection alone.
    info.lParam = startFolder.empty() ? 0 : reinterpret_cast<LPARAM>(startFolder.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (chosen == nullptr)
        return std::nullopt;
    std::vector<wchar_t> path(32768, L'\0');
    const bool named = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
    // The item list the shell allocated is freed whether or not it yielded a path.
    CoTaskMemFree(chosen);
    if (!named)
        return std::nullopt;
    return std::wstring(path.data());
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
