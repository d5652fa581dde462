/*
 * Gives the Windows tests their file system and process helpers: temporary folders that are
 * deleted with all they contain, scoped changes to the current folder and to environment
 * variables, and file read, write, existence and listing calls. Paths stay ANSI strings throughout
 * and go through WideFromAnsi for each wide Win32 call, while listed names come back by way of
 * CP_ACP. Running programs goes through platform::RunHidden, or through a generated job script for
 * the fake encoder.
 */
#include "win_test_support.h"

#include "engine/platform/platform.h"
#include "engine/encoder/job_script.h"
#include "engine/platform/windows/code_pages.h"

#include <windows.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace vandrel::wintest {
namespace {

std::wstring W(const std::string& path)
{
    return windows::WideFromAnsi(path);
}

// The folder must end in a backslash, because entry names are appended to it directly. Attributes
// are reset first so read-only entries can be deleted. Failures are ignored, and the folder itself
// is removed last, once it is empty.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path + L"\\");
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace

std::string Native(std::u8string_view utf8)
{
    const auto wide = windows::WideFrom(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()), CP_UTF8);
    if (!wide)
        throw std::runtime_error("not UTF-8");
    return windows::AnsiFromUserText(*wide);
}

TempDir::TempDir()
{
    // Seeded once per process from the process id and the tick count, so that test processes
    // running side by side choose different names.
    static std::mt19937 generator(GetCurrentProcessId() ^ GetTickCount());
    const std::string temp = platform::TempFolder();
    for (;;) {
        const std::string candidate = temp + "vandrel-test-" + std::to_string(generator()) + "\\";
        if (CreateDirectoryW(W(candidate).c_str(), nullptr)) {
            m_path = candidate;
            return;
        }
        // Only a name collision tries another number; any other error throws. The chosen path ends
        // in a backslash.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot make a folder in " + temp);
    }
}

TempDir::~TempDir()
{
    RemoveTree(W(m_path));
}

ScopedCurrentFolder::ScopedCurrentFolder(const std::string& folder) : m_old(platform::CurrentFolder())
{
    platform::SetCurrentFolder(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder()
{
    platform::SetCurrentFolder(m_old);
}

// With no value, the variable is removed from both the C runtime's copy and the process block. The
// earlier value is restored by the destructor, or the variable is removed again if it had none.
ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
{
    if (const char* old = std::getenv(name))
        m_old = old;
    // The C runtime's copy and the process's own block, which children inherit.
    _putenv_s(name, value ? value->c_str() : "");
    SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
}

ScopedEnv::~ScopedEnv()
{
    _putenv_s(m_name.c_str(), m_old ? m_old->c_str() : "");
    SetEnvironmentVariableA(m_name.c_str(), m_old ? m_old->c_str() : nullptr);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    platform::WriteTextFile(path, bytes);
}

std::string ReadFile(const std::string& path)
{
    // The share flags allow the read even when another handle holds the file open for writing or
    // deleting.
    const HANDLE file = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot read " + path);
    std::string bytes;
    char buffer[1 << 16];
    DWORD got = 0;
    // Reads until ReadFile fails or returns 0 bytes at end of file.
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesW(W(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> NamesMatching(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(W(folder + pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // Only bare names are returned, without the folder. A name the ANSI code page cannot carry
    // becomes "?", and no match at all gives an empty list.
    do
        names.push_back(windows::CodePageFrom(entry.cFileName, CP_ACP).value_or("?"));
    while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

std::vector<std::string> TemporaryOutputsIn(const std::string& folder)
{
    return NamesMatching(folder, "*.vandrel-*.tmp");
}

void MakeFolder(const std::string& path)
{
    // Failure is ignored, so a folder that already exists is accepted.
    CreateDirectoryW(W(path).c_str(), nullptr);
}

std::string FakeEncoder()
{
    return platform::ProgramFolder() + "fake_encoder.exe";
}

std::string ThisProgram()
{
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    // Gives an empty string when the path cannot be converted to the ANSI code page.
    return windows::CodePageFrom(std::wstring(buffer, length), CP_ACP).value_or("");
}

int Run(const std::string& program, std::initializer_list<std::string> arguments)
{
    const std::vector<std::string> list(arguments);
    const auto code = platform::RunHidden(program, list);
    // -1 stands for the case where RunHidden gives no exit code.
    return code ? *code : -1;
}

bool WriteAsTheJobDoes(const platform::FileBeside& file, const std::string& bytes, const std::string& work)
{
    // Two uppercase hex digits per byte; for example, the bytes 0x4F 0x0A become "4F0A".
    std::string hex;
    for (const unsigned char byte : bytes) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    // An empty value would remove the variable, so empty bytes are passed as "-".
    ScopedEnv output("FAKE_ENCODER_OUTPUT_HEX", hex.empty() ? std::string("-") : hex);
    const JobRequest request{JobKind::MakePatch, work + "none", work + "none", file.writerName, false, work,
                             FakeEncoder()};
    platform::WriteTextFile(work + "temp.cmd", platform::InterpreterText(JobScriptText(request)));
    // Writes the request as the interpreter's script text in work\temp.cmd, then runs it with the
    // file beside, and succeeds only on exit code 0.
    return platform::RunJobScript(work + "temp.cmd", {}, &file) == 0;
}

} // namespace vandrel::wintest
