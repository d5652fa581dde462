// Stands in for an external Xdelta.exe: it changes one byte of a file (one of
// the job's inputs, which the program has hashed by then) and then runs the
// real encoder with the very arguments it was given, so that the encoder
// reads the changed file, as when another program writes it mid-job.
//   CHANGING_ENCODER_FILE  the file whose byte 100 is inverted
//   CHANGING_ENCODER_REAL  the encoder run afterwards
//   CHANGING_ENCODER_NOTE  a file it creates when the change was refused
//                          (it then runs the encoder all the same)
// Its exit status is the real encoder's; 90 when it could not start the encoder.

#include <windows.h>

#include <string>

namespace {

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[32768] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return std::wstring(value, length < 32768 ? length : 0);
}

// The same size and a different byte: only the content (and the stamp) change.
bool InvertByte100(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    unsigned char byte = 0;
    DWORD done = 0;
    bool ok = SetFilePointer(file, 100, nullptr, FILE_BEGIN) == 100 && ReadFile(file, &byte, 1, &done, nullptr) &&
              done == 1;
    byte = static_cast<unsigned char>(~byte);
    ok = ok && SetFilePointer(file, 100, nullptr, FILE_BEGIN) == 100 && WriteFile(file, &byte, 1, &done, nullptr) &&
         done == 1;
    CloseHandle(file);
    return ok;
}

// The command line past this program's own name, quoted as the job script wrote it.
std::wstring ArgumentsAsGiven()
{
    const wchar_t* at = GetCommandLineW();
    bool quoted = false;
    for (; *at != L'\0' && (quoted || (*at != L' ' && *at != L'\t')); ++at) {
        if (*at == L'"')
            quoted = !quoted;
    }
    return at;
}

} // namespace

int main()
{
    const std::wstring real = Variable(L"CHANGING_ENCODER_REAL");
    if (real.empty())
        return 90;
    if (!InvertByte100(Variable(L"CHANGING_ENCODER_FILE"))) {
        const HANDLE note = CreateFileW(Variable(L"CHANGING_ENCODER_NOTE").c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (note != INVALID_HANDLE_VALUE)
            CloseHandle(note);
    }
    std::wstring command = L"\"" + real + L"\"" + ArgumentsAsGiven();
    // The script's redirections of the standard streams reach the encoder.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(real.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 90;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 90;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
