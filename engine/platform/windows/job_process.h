#pragma once
// A hidden process started inside a job object. Everything the process starts
// (the command interpreter's encoder) joins the job, so the job object is the
// handle on the whole job: its I/O counters show how far the encoder has read
// and written, terminating it stops every process of the job, and closing it
// (also when the program dies) kills whatever is still running.

#include "engine/platform/platform.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vandrel::windows {

// What a hidden process gets as its standard input and output (null: none).
// They are the only handles it inherits, and whatever it starts inherits them
// from it.
struct StandardHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
};

class JobProcess final : public platform::RunningProcesses {
public:
    JobProcess() = default;
    ~JobProcess();
    JobProcess(const JobProcess&) = delete;
    JobProcess& operator=(const JobProcess&) = delete;

    // Starts `application` with `commandLine`, hidden (no console window), with
    // no inherited handles but `standard`, in the caller's environment and
    // current folder.
    bool Start(const std::wstring& application, std::wstring commandLine, StandardHandles standard = StandardHandles());
    // Waits for the process, calling `tick` with this job about every 25 ms
    // (and whenever a message arrives for the thread); returns its exit code.
    std::optional<int> Wait(const platform::WaitTick& tick);

    // Bytes read and written so far by every process of the job.
    struct IoCounters {
        std::uint64_t read = 0;
        std::uint64_t written = 0;
    };
    IoCounters Io() const;
    // How many processes of the job are running now.
    unsigned ActiveProcesses() const;
    // Ends every process of the job at once.
    void Terminate(unsigned exitCode);
    // Ends whatever of the job is still running once the process itself has
    // ended (a program its encoder left behind), and waits until it has: no
    // handle the job was given is open anywhere afterwards.
    void EndTheRest();

    // The job as the tick sees it: its I/O counters, and a stop that
    // terminates the job unless the process has already ended by itself.
    platform::IoTotals SampleIo() override;
    void Stop() noexcept override;
    bool Stopped() const noexcept override { return m_stopped; }

    // The exit code of a job that Stop ended.
    static constexpr unsigned kStoppedExitCode = ERROR_CANCELLED;

private:
    HANDLE m_job = nullptr;
    HANDLE m_process = nullptr;
    bool m_stopped = false;
};

// Quotes one argument so that the C runtime's parser gives it back unchanged.
std::wstring QuotedArgument(const std::wstring& argument);

// The system's cmd.exe, by its full path: never one from the program folder,
// the current folder or the search path.
std::wstring SystemCommandInterpreter();

// The command line that has cmd.exe carry out a job script: /d skips the
// AutoRun commands of the registry; /v:off and /e:on override the registry's
// DelayedExpansion and EnableExtensions, which cmd.exe otherwise honours (with
// delayed expansion on, "!X!" in a quoted path is replaced, and the encoder
// reads and writes other files); /s /c ""<script>"" keeps the script's path
// quoted, so that %0 names it whole for "del %0".
std::wstring JobScriptCommandLine(const std::wstring& interpreter, const std::wstring& script);

// Run at program start: DLLs load from the system folder only, so that a DLL
// planted beside the program or in the current folder is never picked up.
void RestrictDllSearch() noexcept;

} // namespace vandrel::windows
