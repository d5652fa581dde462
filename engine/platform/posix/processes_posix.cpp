// The POSIX processes of the platform layer: hidden programs and job scripts, awaited and followed.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"
#include "engine/platform/posix/posix_internal.h"
#include "engine/platform/processes.h"
#include "engine/platform/posix/tied_spawn.h"


#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <vector>

namespace vandrel::platform {
namespace {

// Reads a small /proc file whole; false when it is gone or unreadable.
bool ReadProcFile(const char* path, char* buffer, std::size_t size, std::size_t& length) noexcept
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got;
    do
        got = ::read(fd, buffer, size - 1);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got < 0)
        return false;
    length = static_cast<std::size_t>(got);
    buffer[length] = '\0';
    return true;
}

// The session of a process, from /proc/<pid>/stat; -1 when it is gone.
pid_t SessionOf(const char* pid) noexcept
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    char stat[1024];
    std::size_t length = 0;
    if (!ReadProcFile(path, stat, sizeof stat, length))
        return -1;
    // The command name in parentheses may hold anything; the fields after
    // it are state, parent, process group, session.
    const char* close = std::strrchr(stat, ')');
    int session = -1;
    if (close == nullptr || std::sscanf(close + 1, " %*c %*d %*d %d", &session) != 1)
        return -1;
    return session;
}

// Adds the counters of /proc/<pid>/io ("rchar", "wchar"): bytes passed
// through read and write calls, cached or not.
void AddIoOf(const char* pid, IoTotals& totals) noexcept
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/io", pid);
    char io[1024];
    std::size_t length = 0;
    if (!ReadProcFile(path, io, sizeof io, length))
        return;
    unsigned long long read = 0, written = 0;
    if (const char* at = std::strstr(io, "rchar:"))
        read = std::strtoull(at + 6, nullptr, 10);
    if (const char* at = std::strstr(io, "wchar:"))
        written = std::strtoull(at + 6, nullptr, 10);
    totals.bytesRead += read;
    totals.bytesWritten += written;
}

// The children of a process's main thread, from /proc (what its other
// threads started is not listed). False when the kernel does not list them.
bool ChildrenOf(pid_t pid, std::vector<pid_t>& children)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(pid));
    char list[4096];
    std::size_t length = 0;
    if (!ReadProcFile(path, list, sizeof list, length))
        return false;
    for (char* at = list; *at != '\0';) {
        char* end = nullptr;
        const long child = std::strtol(at, &end, 10);
        if (end == at)
            break;
        children.push_back(static_cast<pid_t>(child));
        at = end;
    }
    return true;
}

// A hidden program's processes: it leads a session of its own, so every
// process it starts (and theirs) is killed through its process group. Their
// I/O is summed over the program's tree of children, and where the kernel
// keeps no list of children, over every process of the session.
class SessionProcesses final : public RunningProcesses {
public:
    explicit SessionProcesses(pid_t leader) : m_leader(leader) {}

    IoTotals SampleIo() override
    {
        IoTotals totals;
        std::vector<pid_t> tree{m_leader};
        // A job's tree is a few processes deep; the bound only guards
        // against a list that changes under our feet.
        for (std::size_t i = 0; i < tree.size() && tree.size() < 256; ++i) {
            const std::string pid = std::to_string(tree[i]);
            AddIoOf(pid.c_str(), totals);
            if (!ChildrenOf(tree[i], tree) && i == 0)
                return SampleSession();
        }
        return totals;
    }

    void Stop() noexcept override
    {
        // A job that has already ended by itself is not stopped: its outcome
        // stands. The leader is not reaped before the wait ends, so the
        // group's id cannot have passed to anyone else.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(m_leader), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == m_leader)
            return;
        ::kill(-m_leader, SIGKILL);
        m_stopped = true;
    }

    bool Stopped() const noexcept override { return m_stopped; }

private:
    IoTotals SampleSession() const
    {
        IoTotals totals;
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr)
            return totals;
        while (const dirent* entry = ::readdir(proc)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;
            if (SessionOf(entry->d_name) == m_leader)
                AddIoOf(entry->d_name, totals);
        }
        ::closedir(proc);
        return totals;
    }

    pid_t m_leader;
    bool m_stopped = false;
};

// True once `pid` has ended, which leaves it unreaped: its process group's
// id cannot pass to anyone else yet.
bool HasEnded(pid_t pid, bool wait)
{
    for (;;) {
        siginfo_t info{};
        const int flags = WEXITED | WNOWAIT | (wait ? 0 : WNOHANG);
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, flags) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return true;  // not our child any more: nothing to wait for
    }
}

// The leader has ended: what it started and left running in its group (a
// child that still holds the job's output, say) ends with it, so that no
// one writes the output once the job has looked at it. Then the leader is
// reaped.
int EndGroupAndReap(pid_t leader)
{
    ::kill(-leader, SIGKILL);
    int status = 0;
    while (::waitpid(leader, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Waits for `pid`, calling `tick` every few tens of milliseconds. A pidfd lets
// the wait end the moment the process does.
int WaitForExit(pid_t pid, const WaitTick& tick)
{
    if (!tick) {
        HasEnded(pid, true);
        return EndGroupAndReap(pid);
    }
    constexpr int kTickMs = 25;
    SessionProcesses processes(pid);
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        if (HasEnded(pid, false))
            break;
        tick(processes);
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, kTickMs);
        } else {
            ::usleep(kTickMs * 1000);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return EndGroupAndReap(pid);
}

std::optional<int> RunTied(const std::vector<std::string>& argv, int deathSignal, posix::HandedDownFds handedDown,
                           const WaitTick& tick)
{
    const pid_t pid = posix::SpawnTied(argv, posix::TiedSpawnOptions{.newSession = true,
                                                                      .stderrFd = -1,
                                                                      .deathSignal = deathSignal,
                                                                      .handedDownFds = handedDown});
    if (pid < 0)
        return std::nullopt;

    int status = WaitForExit(pid, tick);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

} // namespace

std::optional<int> RunHidden(const std::string& program, std::span<const std::string> arguments,
                             const WaitTick& tick)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunTied(argv, SIGKILL, {-1, -1, -1, -1}, tick);
}

std::optional<int> RunJobScript(const std::string& scriptPath, const WaitTick& tick, const FileBeside* handedDown,
                                std::intptr_t alsoHandedDown, std::span<const std::intptr_t> inputs)
{
    std::vector<std::string> argv{ProgramFolder() + kInterpreterName};
    posix::HandedDownFds fds = {-1, -1, -1, -1};
    // The interpreter passes these descriptors on to the encoder, which
    // opens the files through their /proc names (writerName, readerName).
    if (handedDown != nullptr && handedDown->file >= 0)
        fds[0] = static_cast<int>(handedDown->file);
    if (alsoHandedDown >= 0)
        fds[1] = static_cast<int>(alsoHandedDown);
    if (inputs.size() > fds.size() - 2)
        throw PlatformError("Too many files to hand down to a job");
    for (std::size_t i = 0; i < inputs.size(); ++i)
        fds[2 + i] = static_cast<int>(inputs[i]);
    for (const int fd : fds) {
        if (fd >= 0)
            argv.push_back(std::string(kHandDownOption) + std::to_string(fd));
    }
    argv.push_back(scriptPath);
    // vandrel-cmd catches its death signal and takes its whole process group
    // (the encoder and anything the encoder started) with it.
    return RunTied(argv, posix::kInterpreterDeathSignal, fds, tick);
}

} // namespace vandrel::platform
