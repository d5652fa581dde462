// The POSIX side of the platform layer.

#include "engine/platform.h"

#include "engine/errors.h"
#include "engine/job.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <spawn.h>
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
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        tick();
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

std::optional<int> RunHidden(const std::string& program, std::span<const std::string> arguments,
                             const WaitTick& tick)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream = 0; stream <= 2; ++stream)
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts afresh: default handling of every signal (the program
    // may ignore some) and nothing blocked.
    sigset_t allSignals, noSignals;
    sigfillset(&allSignals);
    sigemptyset(&noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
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
