#pragma once
// What a command sees of one page of the Win32 window: its three fields, its
// button and the message boxes. Field texts reach the engine in the ANSI code
// page without best fit; a character that code page cannot carry makes the
// command refuse the path.

#include "engine/commands/commands.h"
#include "ui/core/hooked_command_page.h"

#include <windows.h>

#include <array>
#include <vector>

namespace vandrel::win32 {

class Dialogs;

class Win32PageCommand final : public HookedCommandPage {
public:
    Win32PageCommand(std::array<HWND, 3> fields, HWND button, Dialogs& dialogs, JobHooks hooks);

    std::string FieldText(int field) const override;
    void SetFieldText(int field, const std::string& text) override;
    void SetButton(bool enabled, const std::string& caption) override;
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override;
    void ShowPlatformError(const std::string& message) override;

private:
    std::array<HWND, 3> m_fields;
    HWND m_button;
    Dialogs& m_dialogs;
    // Every path handed to the command, to read them back in messages.
    mutable std::vector<std::string> m_paths;
};

} // namespace vandrel::win32
