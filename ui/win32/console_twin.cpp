// Vandrel.com: the command line of the Windows program, a console program
// beside Vandrel.exe. Typed as "vandrel" in cmd.exe or PowerShell it is found
// before Vandrel.exe (.COM comes first in PATHEXT), so the prompt waits for it
// and %ERRORLEVEL% / $LASTEXITCODE is its exit status; Vandrel.exe, a window
// program, the prompt would not wait for. Its jobs are the window's own.

#include "engine/platform/errors.h"
#include "engine/platform/files.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/job_process.h"
#include "ui/cli/run_command_line.h"
#include "ui/win32/display_text.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace vandrel::win32 {
namespace {

std::atomic<bool> g_stopAsked{false};

BOOL WINAPI AskToStop(DWORD event)
{
    // Ctrl+C, Ctrl+Break, and the console window being closed.
    g_stopAsked = true;
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// A console shows wide text as it is; a file or a pipe gets UTF-8.
void Write(DWORD which, const std::wstring& text)
{
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD done = 0;
    if (IsConsole(handle)) {
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
        return;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                            nullptr);
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

// Line ends as the console and Notepad expect them.
std::wstring WithCrLf(const std::wstring& text)
{
    std::wstring out;
    for (const wchar_t c : text) {
        if (c == L'\n' && (out.empty() || out.back() != L'\r'))
            out += L'\r';
        out += c;
    }
    return out;
}

class WindowsConsole final : public cli::Console {
public:
    WindowsConsole() { SetConsoleCtrlHandler(AskToStop, TRUE); }

    void Message(const std::string& text) override
    {
        Write(STD_ERROR_HANDLE, WithCrLf(MessageForDisplay(text, m_names) + L"\n"));
    }
    void Result(const std::string& text) override
    {
        std::wstring wide = MessageForDisplay(text, m_names);
        if (wide.empty() || wide.back() != L'\n')
            wide += L'\n';
        Write(STD_OUTPUT_HANDLE, WithCrLf(wide));
    }
    bool CanAsk() const override
    {
        return IsConsole(GetStdHandle(STD_INPUT_HANDLE)) && IsConsole(GetStdHandle(STD_ERROR_HANDLE));
    }
    std::optional<std::string> Ask(const std::string& prompt) override
    {
        Write(STD_ERROR_HANDLE, MessageForDisplay(prompt, m_names));
        wchar_t buffer[256];
        DWORD read = 0;
        if (!ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), buffer, 255, &read, nullptr))
            return std::nullopt;
        std::wstring line(buffer, read);
        while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
            line.pop_back();
        return windows::AnsiFromUserText(line);
    }
    bool ShowsProgress() const override { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }
    void Progress(const std::string& text) override
    {
        // Over the line drawn last, padded where the new text is shorter.
        std::wstring wide = MessageForDisplay(text, {});
        const std::size_t drawn = wide.size();
        if (wide.size() < m_drawn)
            wide.append(m_drawn - wide.size(), L' ');
        m_drawn = drawn;
        Write(STD_ERROR_HANDLE, L"\r" + wide + (drawn == 0 ? L"\r" : L""));
    }
    bool StopAsked() const override { return g_stopAsked; }
    void KnowNames(const std::vector<std::string>& names) override { m_names = names; }

private:
    std::vector<std::string> m_names;
    std::size_t m_drawn = 0;
};

} // namespace
} // namespace vandrel::win32

int wmain(int argc, wchar_t** argv)
{
    using namespace vandrel;
    // DLLs from the system folder only, before anything loads one.
    windows::RestrictDllSearch();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(windows::AnsiFromUserText(argv[i]));
    win32::WindowsConsole console;
    std::string current;
    try {
        current = platform::CurrentFolder();
    } catch (const PlatformError&) {
    }
    try {
        return cli::RunCommandLine(arguments, console,
                                   cli::CommandPlace{platform::ProgramFolder(), current, VANDREL_VERSION});
    } catch (const PlatformError& error) {
        console.Message(error.what());
        return cli::kExitFailed;
    }
}
