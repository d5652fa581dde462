/*
 * Shared helpers for the benchmarks: a median that partially sorts a copy, a child-process runner
 * built on posix_spawn and wait4 that reports exit status and peak memory, a temporary folder
 * removed on destruction, whole-file write and compare helpers, and a size parser for command
 * lines.
 */
#include "bench_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// Declared here because the spawn call below passes a copy of this process's environment.
extern char** environ;

namespace vandrel::bench {

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const std::size_t mid = values.size() / 2;
    // nth_element puts the middle value at mid and leaves only values no greater than it before
    // it. For an even count, the other middle value is therefore the largest of that lower part:
    // {4,1,3,2} gives 3 at mid and 2 below it, so the median is 2.5.
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    if (values.size() % 2 == 1)
        return values[mid];
    const double upper = values[mid];
    const double lower = *std::max_element(values.begin(), values.begin() + mid);
    return (lower + upper) / 2.0;
}

ProcessResult SpawnAndWait(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    // Entries from extraEnv come after the inherited ones, and no duplicate names are removed.
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    for (const std::string& entry : extraEnv)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Streams 0, 1 and 2 are reopened on /dev/null, input read-only and outputs write-only, so the
    // child's output cannot mix with the bench's table.
    for (int stream = 0; stream <= 2; ++stream)
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);

    pid_t pid = 0;
    // posix_spawn returns its error number rather than setting errno, and it does not search PATH,
    // so args[0] must be a path.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));

    int status = 0;
    rusage usage{};
    // wait4 is retried only on EINTR. It also fills in the child's resource usage, which is where
    // the peak resident size comes from.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("wait4 failed: " + std::string(std::strerror(errno)));
    }
    ProcessResult result;
    // A death by signal is reported shell-style, so SIGKILL (9) gives 137.
    result.exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    result.maxResidentKiB = usage.ru_maxrss;
    return result;
}

TempFolder::TempFolder(const std::string& prefix)
{
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern is passed as a writable
    // buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    m_path = pattern + '/';
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, ignored);
}

void WriteWholeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Checking the flush catches both a failed open and a failed write, because either leaves the
    // stream's fail state set.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

bool SameContent(const std::string& pathA, const std::string& pathB)
{
    std::ifstream a(pathA, std::ios::binary);
    std::ifstream b(pathB, std::ios::binary);
    if (!a || !b)
        return false;
    std::vector<char> bufferA(1 << 20), bufferB(1 << 20);
    for (;;) {
        a.read(bufferA.data(), static_cast<std::streamsize>(bufferA.size()));
        b.read(bufferB.data(), static_cast<std::streamsize>(bufferB.size()));
        const std::streamsize gotA = a.gcount(), gotB = b.gcount();
        // Different counts mean different lengths. Equal counts compare only the bytes actually
        // read.
        if (gotA != gotB || !std::equal(bufferA.begin(), bufferA.begin() + gotA, bufferB.begin()))
            return false;
        // Both streams are exhausted together, so every earlier chunk matched. Two empty files
        // also compare equal.
        if (gotA == 0)
            return true;
    }
}

std::uint64_t ParseSize(const std::string& text)
{
    std::size_t used = 0;
    const std::uint64_t number = std::stoull(text, &used);
    // Exactly one letter may follow the digits: "64M" gives 67108864, while "64MB" leaves "MB",
    // which has no scale and is rejected.
    const std::string unit = text.substr(used);
    const std::uint64_t scale = unit.empty()                  ? 1
                                : unit == "K" || unit == "k" ? 1024
                                : unit == "M" || unit == "m" ? 1024 * 1024
                                : unit == "G" || unit == "g" ? std::uint64_t{1} << 30
                                                             : 0;
    if (scale == 0 || number == 0)
        throw std::invalid_argument("bad size: " + text);
    return number * scale;
}

} // namespace vandrel::bench
