/*
 * Adapts one page's three edit fields, its command button and the message boxes to the command
 * interface: field texts are read as wide text and turned into ANSI paths, and each path read is
 * kept so that later messages can be shown with it.
 */
#include "ui/win32/page_command.h"

#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/short_names.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/display_text.h"

namespace vandrel::win32 {

Win32PageCommand::Win32PageCommand(std::array<HWND, 3> fields, HWND button, Dialogs& dialogs, JobHooks hooks)
    : HookedCommandPage(std::move(hooks)), m_fields(fields), m_button(button), m_dialogs(dialogs)
{
}

std::string Win32PageCommand::FieldText(int field) const
{
    const HWND edit = m_fields.at(static_cast<std::size_t>(field));
    // One extra slot for the terminator GetWindowTextW writes; the string is then cut to the count
    // it actually copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    std::string path = windows::PathFromUserText(text);
    // Kept even when repeated; nothing here ever empties the list.
    m_paths.push_back(path);
    return path;
}

void Win32PageCommand::SetFieldText(int field, const std::string& text)
{
    SetWindowTextW(m_fields.at(static_cast<std::size_t>(field)), windows::WideFromAnsi(text).c_str());
}

void Win32PageCommand::SetButton(bool enabled, const std::string& caption)
{
    EnableWindow(m_button, enabled);
    SetWindowTextW(m_button, WideFromUtf8(caption).c_str());
    // Painted now: the job that follows may hold the thread for a while.
    UpdateWindow(m_button);
}

int Win32PageCommand::ShowMessage(const std::string& text, const std::string& caption, unsigned flags)
{
    // The caption gets an empty path list, so only the message text is given the recorded paths.
    return m_dialogs.Message(MessageForDisplay(text, m_paths), MessageForDisplay(caption, {}), flags);
}

void Win32PageCommand::ShowPlatformError(const std::string& message)
{
    m_dialogs.ErrorBox(MessageForDisplay(message, m_paths));
}

} // namespace vandrel::win32
