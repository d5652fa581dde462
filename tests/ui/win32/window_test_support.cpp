/*
 * Provides test helpers: a scripted implementation of the window's Dialogs interface, and a
 * fixture that builds, shows and drives a real MainWindow. ScriptedDialogs records each box and
 * dialog request in its public vectors and answers from queues it pops from the front. A test
 * fills files, answers or folders before acting, then inspects boxes and openedDialogs.
 * WindowFixture creates the window with the scripted dialogs and links them back to it. It then
 * prepares, shows and pumps the window, and its helpers copy user actions by sending the messages
 * the system would send.
 */
#include "window_test_support.h"

#include "engine/platform/platform.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstring>

namespace vandrel::win32test {

std::wstring Wide(std::u8string_view utf8)
{
    // Two calls are made: the first passes no buffer and returns the wide length, the second
    // converts into a string of exactly that size; because the input length is explicit, no
    // terminating null is produced.
    const int length = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(utf8.data()),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(utf8.data()), static_cast<int>(utf8.size()),
                        wide.data(), length);
    return wide;
}

int ScriptedDialogs::Message(const std::wstring& text, const std::wstring& caption, unsigned flags)
{
    // The make-patch button is read while the box would be up; window is still null while
    // MainWindow is being built, since the fixture links it only afterwards, so boxes shown then
    // keep the defaults.
    ShownBox box{text, caption, flags, true, {}};
    if (window) {
        HWND button = window->Control(win32::kIdMakePatchButton);
        box.button1Enabled = IsWindowEnabled(button);
        wchar_t buffer[64] = {};
        GetWindowTextW(button, buffer, 64);
        box.button1Caption = buffer;
    }
    boxes.push_back(box);
    // Only flags with all the MB_YESNO bits set take a scripted answer; every other box reports
    // OK.
    if ((flags & MB_YESNO) != MB_YESNO)
        return IDOK;
    // An empty answer queue defaults to Yes.
    if (answers.empty())
        return IDYES;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::wstring> ScriptedDialogs::ChooseFolder(const std::wstring& startFolder)
{
    folderDialogStarts.push_back(startFolder);
    if (folders.empty())
        return std::nullopt;
    std::optional<std::wstring> answer = folders.front();
    folders.pop_front();
    return answer;
}

bool ScriptedDialogs::OpenFile(win32::OpenDialogState& state)
{
    // The request is recorded before it is answered, so cancelled dialogs are counted too.
    openedDialogs.push_back(state);
    // An empty queue and a queued nullopt both mean cancel, but only the nullopt is consumed.
    if (files.empty() || !files.front()) {
        if (!files.empty())
            files.pop_front();
        return false;
    }
    state.FileName = *files.front();
    files.pop_front();
    return true;
}

void ScriptedDialogs::PlainMessage(const std::wstring& text)
{
    boxes.push_back({text, win32::kApplicationTitle, MB_OK, true, {}});
}

void ScriptedDialogs::ErrorBox(const std::wstring& text)
{
    boxes.push_back({text, win32::kApplicationTitle, MB_OK | MB_ICONERROR, true, {}});
}

WindowFixture::WindowFixture()
{
    // The window exists only after make_unique returns, so it is linked back to the dialogs on the
    // next line.
    m_window = std::make_unique<win32::MainWindow>(&m_dialogs, platform::ProgramFolder());
    m_dialogs.window = m_window.get();
    m_window->PrepareAtCreation();
    m_window->Show(SW_SHOWNORMAL);
    // Runs whatever showing the window queued, before any test acts.
    Pump();
}

WindowFixture::~WindowFixture()
{
    // The window is reset explicitly and then pumped, so messages queued by its teardown are
    // processed before the fixture ends.
    m_window.reset();
    Pump();
}

std::wstring WindowFixture::Text(int id) const
{
    // Text beyond 1023 characters is cut off.
    wchar_t buffer[1024] = {};
    GetWindowTextW(Control(id), buffer, 1024);
    return buffer;
}

void WindowFixture::SetText(int id, const std::wstring& text)
{
    SendMessageW(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void WindowFixture::Click(int id)
{
    SendMessageW(Control(id), BM_CLICK, 0, 0);
}

void WindowFixture::ChoosePage(int page)
{
    HWND tabs = Control(win32::kIdPageTabs);
    SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
    NMHDR change{tabs, static_cast<UINT_PTR>(win32::kIdPageTabs), static_cast<UINT>(TCN_SELCHANGE)};
    // The notice goes to the tabs' parent, where WM_NOTIFY is handled, and carries the tabs'
    // handle and id.
    SendMessageW(GetParent(tabs), WM_NOTIFY, change.idFrom, reinterpret_cast<LPARAM>(&change));
}

void WindowFixture::Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A queued WM_QUIT is dropped instead of dispatched, and draining goes on.
        if (message.message == WM_QUIT)
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void WindowFixture::Drop(int id, const std::vector<std::wstring>& names)
{
    // Each name ends in a null and the list ends in one more, so {"a", "b"} becomes a, null, b,
    // null, null.
    std::wstring list;
    for (const std::wstring& name : names) {
        list += name;
        list.push_back(L'\0');
    }
    list.push_back(L'\0');
    const std::size_t size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    // Zero-filled, so the header's drop point and non-client flag stay 0.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    // The names start right after the header, and they are UTF-16 because fWide is set.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    // The receiver releases the block with DragFinish.
    SendMessageW(Control(id), WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
}

RECT WindowFixture::RectInParent(int id) const
{
    HWND control = Control(id);
    RECT rect;
    GetWindowRect(control, &rect);
    // GetWindowRect gives screen coordinates; mapping both corners into the parent gives the
    // rectangle in the parent's client area.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

} // namespace vandrel::win32test
