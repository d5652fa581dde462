// Vandrel.com, the Windows command line, run as cmd.exe runs it: a process
// whose exit status is the job's and whose streams, redirected, are UTF-8.

#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

namespace vandrel {
namespace {

using wintest::Exists;
using wintest::Native;
using wintest::ReadFile;
using wintest::TempDir;
using wintest::WriteFile;

// Holds what a finished child left behind: its exit code and the raw bytes of its two streams.
struct Finished {
    DWORD status = 0;
    std::string out;  // the bytes written, as a file would get them
    std::string err;
};

// Reads until ReadFile fails or returns zero bytes. For a pipe that happens only once every write
// end is closed, which is why RunConsoleTwin closes its own write ends first.
std::string ReadAll(HANDLE pipe)
{
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

// Runs Vandrel.com (beside the program, as in the zip) with `arguments`, its
// standard output and error redirected to pipes, its input to nothing.
Finished RunConsoleTwin(const std::vector<std::wstring>& arguments)
{
    // The console twin is looked for one folder above the test program's folder.
    const std::wstring program = windows::WideFromAnsi(platform::ProgramFolder() + "..\\Vandrel.com");
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments)
        commandLine += L" \"" + argument + L"\"";
    // bInheritHandle is TRUE so the child receives the pipes' write ends.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    // Only the write ends go to the child; the parent keeps the read ends to itself.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    Finished finished;
    // 0xFFFF is left as the status when CreateProcessW fails. It is a value none of the tests
    // expects (they expect 0, 1 or 2).
    finished.status = 0xFFFF;
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &process)) {
        // After these closes the child holds the only write ends, so each ReadAll ends when the
        // child exits.
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        // Standard error is drained on a second thread while standard output is read here. Reading
        // one pipe to its end first could stall if the child blocked on a full buffer of the
        // other.
        std::thread errReader([&] { finished.err = ReadAll(errRead); });
        finished.out = ReadAll(outRead);
        errReader.join();
        // The exit code is read only after both streams have ended.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &finished.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        CloseHandle(outWrite);
        CloseHandle(errWrite);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return finished;
}

std::wstring Wide(const std::string& ansi)
{
    return windows::WideFromAnsi(ansi);
}

// The engine's text (ANSI) as UTF-8.
std::string Utf8(const std::string& ansi)
{
    const std::wstring wide = Wide(ansi);
    // The first call, with no buffer, returns the UTF-8 byte count; the second call fills a string
    // of exactly that size.
    std::string bytes(static_cast<std::size_t>(
                          WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                              nullptr, nullptr)),
                      '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                        static_cast<int>(bytes.size()), nullptr, nullptr);
    return bytes;
}

TEST(WindowsCommandLine, MakeAndApplyWithChineseNamesExitWithTheJobsStatusInUtf8)
{
    TempDir files;
    const std::string folder = files / Native(u8"补丁 文件夹\\");
    wintest::MakeFolder(folder);
    const std::string bytes = wintest::RandomBytes(200000, 9);
    WriteFile(folder + "old.bin", bytes);
    WriteFile(folder + "new.bin", wintest::ChangedCopy(bytes));
    const std::string patch = folder + Native(u8"修正.delta");

    const Finished made = RunConsoleTwin({Wide(folder + "old.bin"), Wide(folder + "new.bin"), Wide(patch)});
    // Without a command word the three paths are not a job, so the process exits with the usage
    // status 2.
    EXPECT_EQ(made.status, 2u) << "no command: the usage";
    const Finished madeNow =
        RunConsoleTwin({L"make", Wide(folder + "old.bin"), Wide(folder + "new.bin"), Wide(patch)});
    EXPECT_EQ(madeNow.status, 0u) << madeNow.err;
    // Standard output carries only the written path and standard error the message, both in UTF-8
    // with CRLF. Utf8 makes the expected bytes independent of the locale.
    EXPECT_EQ(madeNow.out, Utf8(patch) + "\r\n");
    EXPECT_EQ(madeNow.err, Utf8(patch) + " 补丁制作成功\r\n");

    const std::string rebuilt = folder + "rebuilt.bin";
    const Finished applied = RunConsoleTwin({L"apply", Wide(folder + "old.bin"), Wide(patch), Wide(rebuilt)});
    EXPECT_EQ(applied.status, 0u) << applied.err;
    EXPECT_EQ(applied.out, Utf8(rebuilt) + "\r\n");
    EXPECT_EQ(ReadFile(rebuilt), ReadFile(folder + "new.bin"));

    // No console to ask on and no --force: refused, nothing written.
    const Finished refused = RunConsoleTwin({L"apply", Wide(folder + "old.bin"), Wide(patch), Wide(rebuilt)});
    // A refusal exits with 1, distinct from the usage status 2 seen above and below.
    EXPECT_EQ(refused.status, 1u);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find(Utf8(rebuilt) + " 文件已存在"), std::string::npos) << refused.err;
    // The refused run must leave no temporary output behind in the folder.
    EXPECT_TRUE(wintest::TemporaryOutputsIn(folder).empty());
    const Finished usage = RunConsoleTwin({L"make", L"--fast", Wide(folder + "old.bin"), Wide(folder + "new.bin")});
    EXPECT_EQ(usage.status, 2u);
    EXPECT_NE(usage.err.find("unknown option: --fast"), std::string::npos) << usage.err;
}

} // namespace
} // namespace vandrel
