#include "engine/platform/windows/job_process.h"

#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/windows_internal.h"

#include <span>
#include <utility>
#include <vector>

namespace vandrel::windows {

JobProcess::~JobProcess()
{
    if (m_process != nullptr)
        CloseHandle(m_process);
    if (m_job != nullptr)
        CloseHandle(m_job);  // kills what is left: nothing outlives the job
}

bool JobProcess::Start(const std::wstring& application, std::wstring commandLine, StandardHandles standard)
{
    m_job = CreateJobObjectW(nullptr, nullptr);
    if (m_job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    // The standard handles are inheritable copies, made for this process
    // alone and listed as the only handles it inherits, so that another
    // thread's process started meanwhile inherits none of them.
    std::vector<HANDLE> inherited;
    // A file gets reading (input) or writing (output) alone: nothing of the
    // job may rename, delete or re-permit a file of ours.
    const auto inheritable = [&inherited](HANDLE handle, DWORD fileAccess) -> HANDLE {
        HANDLE copy = nullptr;
        const DWORD access = GetFileType(handle) == FILE_TYPE_DISK ? fileAccess : 0;
        if (handle == nullptr || !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, access,
                                                  TRUE, access == 0 ? DUPLICATE_SAME_ACCESS : 0))
            return nullptr;
        inherited.push_back(copy);
        return copy;
    };
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    if (standard.input != nullptr || standard.output != nullptr) {
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = inheritable(standard.input, FILE_GENERIC_READ);
        startup.StartupInfo.hStdOutput = inheritable(standard.output, FILE_GENERIC_WRITE);
        startup.StartupInfo.hStdError = nullptr;
    }
    struct Closing {
        std::vector<HANDLE>& handles;
        ~Closing()
        {
            for (const HANDLE handle : handles)
                CloseHandle(handle);
        }
    } closing{inherited};
    std::vector<unsigned char> attributes;
    if (!inherited.empty()) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                          inherited.size() * sizeof(HANDLE), nullptr, nullptr))
                startup.lpAttributeList = list;
            else
                DeleteProcThreadAttributeList(list);
        }
    }

    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so that no child can escape it.
    if (startup.lpAttributeList == nullptr)
        startup.StartupInfo.cb = sizeof(STARTUPINFOW);
    const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS |
                        (startup.lpAttributeList != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const bool started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr,
                                        inherited.empty() ? FALSE : TRUE, flags, nullptr, nullptr,
                                        &startup.StartupInfo, &info) != 0;
    if (startup.lpAttributeList != nullptr)
        DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!started)
        return false;
    if (m_job != nullptr)
        AssignProcessToJobObject(m_job, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    return true;
}

std::optional<int> JobProcess::Wait(const platform::WaitTick& tick)
{
    if (m_process == nullptr)
        return std::nullopt;
    if (!tick) {
        WaitForSingleObject(m_process, INFINITE);
    } else {
        constexpr DWORD kTickMs = 25;
        // Wakes for the process's end, for the tick, and for new messages, so
        // that a window's tick can keep it painted.
        while (MsgWaitForMultipleObjects(1, &m_process, FALSE, kTickMs, QS_ALLINPUT) != WAIT_OBJECT_0)
            tick(*this);
    }
    if (m_stopped) {
        // Terminating is asynchronous: the encoder may still hold its output
        // open when the interpreter's end is seen, and an open file cannot be
        // deleted. The wait ends once no process of the job is left (bounded,
        // should one hang in the system).
        for (int i = 0; i < 400 && ActiveProcesses() > 0; ++i)
            Sleep(5);
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(m_process, &code))
        return std::nullopt;
    return static_cast<int>(code);
}

JobProcess::IoCounters JobProcess::Io() const
{
    JOBOBJECT_BASIC_AND_IO_ACCOUNTING_INFORMATION accounting{};
    if (m_job == nullptr ||
        !QueryInformationJobObject(m_job, JobObjectBasicAndIoAccountingInformation, &accounting, sizeof accounting,
                                   nullptr))
        return {};
    return {accounting.IoInfo.ReadTransferCount, accounting.IoInfo.WriteTransferCount};
}

unsigned JobProcess::ActiveProcesses() const
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (m_job == nullptr || !QueryInformationJobObject(m_job, JobObjectBasicAccountingInformation, &accounting,
                                                       sizeof accounting, nullptr))
        return 0;
    return accounting.ActiveProcesses;
}

void JobProcess::EndTheRest()
{
    if (m_job == nullptr || ActiveProcesses() == 0)
        return;
    TerminateJobObject(m_job, kStoppedExitCode);
    // Terminating is asynchronous; bounded, should one hang in the system.
    for (int i = 0; i < 2000 && ActiveProcesses() > 0; ++i)
        Sleep(5);
}

void JobProcess::Terminate(unsigned exitCode)
{
    if (m_job != nullptr)
        TerminateJobObject(m_job, exitCode);
    else if (m_process != nullptr)
        TerminateProcess(m_process, exitCode);
}

platform::IoTotals JobProcess::SampleIo()
{
    const IoCounters io = Io();
    return {io.read, io.written};
}

void JobProcess::Stop() noexcept
{
    // A job whose process has ended by itself has its outcome: it stands.
    if (m_process == nullptr || WaitForSingleObject(m_process, 0) != WAIT_TIMEOUT)
        return;
    Terminate(kStoppedExitCode);
    m_stopped = true;
}

std::wstring QuotedArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only before a quote.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring SystemCommandInterpreter()
{
    std::vector<wchar_t> folder(MAX_PATH);
    UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length >= folder.size()) {
        folder.resize(length + 1);
        length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    }
    std::wstring path(folder.data(), length < folder.size() ? length : 0);
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path + L"cmd.exe";
}

std::wstring JobScriptCommandLine(const std::wstring& interpreter, const std::wstring& script)
{
    return L"\"" + interpreter + L"\" /d /v:off /e:on /s /c \"\"" + script + L"\"\"";
}

void RestrictDllSearch() noexcept
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace vandrel::windows

namespace vandrel::platform {

std::optional<int> RunHidden(const std::string& program, std::span<const std::string> arguments,
                             const WaitTick& tick)
{
    const std::wstring application = windows::WideFromAnsi(program);
    std::wstring commandLine = windows::QuotedArgument(application);
    for (const std::string& argument : arguments)
        commandLine += L' ' + windows::QuotedArgument(windows::WideFromAnsi(argument));
    windows::JobProcess process;
    if (!process.Start(application, std::move(commandLine)))
        return std::nullopt;
    return process.Wait(tick);
}

std::optional<int> RunJobScript(const std::string& scriptPath, const WaitTick& tick, const FileBeside* handedDown,
                                std::intptr_t alsoHandedDown, std::span<const std::intptr_t> /*inputs*/)
{
    // No file of the job's is opened by its name: the held file reaches the
    // encoder as its standard output, or the trial's decoder as its standard
    // input with the sink's pipe as its standard output. (The inputs are read
    // by name: their held handles let no one else write them.)
    windows::StandardHandles standard;
    const detail::HeldFile* held = handedDown ? detail::HeldFileOf(*handedDown) : nullptr;
    // The decoder reads through a handle of its own, with its own position.
    const detail::Handle reading(held && alsoHandedDown != -1
                                     ? ReOpenFile(held->handle, GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0)
                                     : INVALID_HANDLE_VALUE);
    if (held) {
        if (alsoHandedDown != -1) {
            if (!reading.Valid())
                return std::nullopt;
            standard.input = reading.Get();
            standard.output = reinterpret_cast<HANDLE>(alsoHandedDown);
        } else {
            standard.output = held->handle;
        }
    }
    const std::wstring interpreter = windows::SystemCommandInterpreter();
    std::wstring commandLine = windows::JobScriptCommandLine(interpreter, windows::WideFromAnsi(scriptPath));
    windows::JobProcess process;
    if (!process.Start(interpreter, std::move(commandLine), standard))
        return std::nullopt;
    const std::optional<int> status = process.Wait(tick);
    // From now on no one else can write the file before its checks and its
    // move: a program the job left behind would hold a copy of the handle.
    process.EndTheRest();
    return status;
}

} // namespace vandrel::platform
