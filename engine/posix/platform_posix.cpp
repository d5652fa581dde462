// The POSIX side of the platform layer.

#include "engine/platform.h"

#include "engine/errors.h"
#include "engine/job.h"
#include "engine/posix/tied_spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vandrel {

int InOutError::CodeFromErrno(int error) noexcept
{
    switch (error) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case EISDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case ELOOP: return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    default: return error;
    }
}

} // namespace vandrel

namespace vandrel::platform {
namespace {

std::string WithSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Opens a scratch file for writing, never through a symbolic link.
int OpenForWriting(const std::string& path, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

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

// A hidden program's processes: it leads a session of its own, so every
// process it starts (and theirs) is found by that session and killed through
// its process group.
class SessionProcesses final : public RunningProcesses {
public:
    explicit SessionProcesses(pid_t leader) : m_leader(leader) {}

    IoTotals SampleIo() override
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
    pid_t m_leader;
    bool m_stopped = false;
};

// Waits for `pid`, calling `tick` every few tens of milliseconds. A pidfd lets
// the wait end the moment the process does.
int WaitForExit(pid_t pid, const WaitTick& tick)
{
    int status = 0;
    if (!tick) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
    constexpr int kTickMs = 25;
    SessionProcesses processes(pid);
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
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
    return status;
}

} // namespace

char PathSeparator() noexcept { return '/'; }

bool IsWindowsLeadByte(unsigned char c) noexcept
{
    return c >= 0x81 && c <= 0xFE;
}

std::string TempFolder()
{
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && tmpdir[0] == '/')
        return WithSeparator(tmpdir);
    return "/tmp/";
}

std::string WorkFolderIn(const std::string& tempFolder)
{
    // The temporary folder is shared by every user; scratch files with fixed
    // names must live in a folder nobody else can plant files in.
    std::string folder = WithSeparator(tempFolder) + "vandrel-" + std::to_string(::geteuid()) + '/';
    EnsurePrivateFolder(folder);
    return folder;
}

bool PathFitsCodePages(const std::string& /*path*/) noexcept
{
    // Linux hands every program the bytes as they are.
    return true;
}

std::string InterpreterText(const std::string& text)
{
    return text;
}

LockHandle TryLockFile(const std::string& path) noexcept
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return kNoLock;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return kNoLock;
    }
    return fd;
}

void UnlockFile(LockHandle lock) noexcept
{
    if (lock != kNoLock)
        ::close(static_cast<int>(lock));
}

std::string ProgramFolder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            throw PlatformError(std::string("Cannot find the program's folder. ") + std::strerror(errno));
        if (static_cast<std::size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(length));
            return path.substr(0, path.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string CurrentFolder()
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            throw PlatformError(std::string("Cannot read the current folder. ") + std::strerror(errno));
        buffer.resize(buffer.size() * 2);
    }
    return WithSeparator(buffer.data());
}

void SetCurrentFolder(const std::string& folder) noexcept
{
    [[maybe_unused]] int ignored = ::chdir(folder.c_str());
}

bool FileExists(const std::string& path) noexcept
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) noexcept
{
    if (a == b)
        return true;
    struct stat infoA {}, infoB {};
    return ::stat(a.c_str(), &infoA) == 0 && ::stat(b.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
           infoA.st_ino == infoB.st_ino;
}

std::optional<std::string> FindFileIgnoringCase(const std::string& folder, const std::string& name)
{
    if (FileExists(folder + name))
        return name;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0 && FileExists(folder + entry->d_name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

void DeleteFileQuietly(const std::string& path) noexcept
{
    ::unlink(path.c_str());
}

void EnsurePrivateFolder(const std::string& folder)
{
    std::string bare = folder;
    while (bare.size() > 1 && bare.back() == '/')
        bare.pop_back();
    if (::mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST)
        throw PlatformError("Cannot create the work folder \"" + folder + "\". " + std::strerror(errno));
    struct stat info {};
    if (::lstat(bare.c_str(), &info) != 0)
        throw PlatformError("Cannot use the work folder \"" + folder + "\". " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw PlatformError("The work folder \"" + folder +
                            "\" is not private: it must be a folder of your own that no one else can write to");
}

void WriteTextFile(const std::string& path, const std::string& content)
{
    int fd = OpenForWriting(path, 0600);
    if (fd < 0)
        throw InOutError(InOutError::CodeFromErrno(errno));
    if (!WriteAll(fd, content.data(), content.size())) {
        int error = errno;
        ::close(fd);
        throw InOutError(InOutError::CodeFromErrno(error));
    }
    if (::close(fd) != 0)
        throw InOutError(InOutError::CodeFromErrno(errno));
}

void WriteExecutableFile(const std::string& path, std::span<const unsigned char> content)
{
    int fd = OpenForWriting(path, 0700);
    if (fd < 0)
        throw PlatformError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    // A file that was already there keeps its old mode through O_TRUNC.
    bool ok = ::fchmod(fd, 0700) == 0 && WriteAll(fd, content.data(), content.size());
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        throw PlatformError("Stream write error");
}

std::string ReadFirstLine(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw InOutError(InOutError::CodeFromErrno(errno));
    std::string line;
    char buffer[4096];
    bool done = false;
    while (!done) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            throw InOutError(InOutError::CodeFromErrno(error));
        }
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            char c = buffer[i];
            if (c == '\n' || c == '\x1a') {
                done = true;
                break;
            }
            if (c != '\r')
                line += c;
        }
    }
    ::close(fd);
    return line;
}

std::optional<std::uint64_t> FileSize(const std::string& path) noexcept
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<int> RunHidden(const std::string& program, std::span<const std::string> arguments,
                             const WaitTick& tick)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = posix::SpawnTied(argv, posix::TiedSpawnOptions{.newSession = true, .stderrFd = -1});
    if (pid < 0)
        return std::nullopt;

    int status = WaitForExit(pid, tick);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

std::optional<int> RunJobScript(const std::string& scriptPath, const WaitTick& tick)
{
    const std::string arguments[] = {scriptPath};
    return RunHidden(ProgramFolder() + kInterpreterName, arguments, tick);
}

} // namespace vandrel::platform
