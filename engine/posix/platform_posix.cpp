// The POSIX side of the platform layer.

#include "engine/platform.h"

#include "engine/errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace vandrel::platform {
namespace {

std::string WithSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The work folder last chosen, held open: its scratch files are reached
// through this descriptor, whatever becomes of the path later.
struct HeldFolder {
    std::string path;
    int fd = -1;
};
HeldFolder g_workFolder;

// Where `path` is reached: a file directly inside the held work folder through
// the folder's descriptor, anything else as it stands.
std::pair<int, std::string> Locate(const std::string& path)
{
    const std::string& folder = g_workFolder.path;
    if (g_workFolder.fd >= 0 && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        path.find('/', folder.size()) == std::string::npos)
        return {g_workFolder.fd, path.substr(folder.size())};
    return {AT_FDCWD, path};
}

int OpenLocated(const std::string& path, int flags, mode_t mode = 0)
{
    const auto [dir, name] = Locate(path);
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens a scratch file for writing, never through a symbolic link.
int OpenForWriting(const std::string& path, mode_t mode)
{
    return OpenLocated(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Nobody but this user (or the administrator, who can do anything anyway) can
// change what lies in the folder: owned by one of them, writable by neither
// group nor others, unless the sticky bit keeps others to their own entries
// (it does not bind the folder's owner, hence the owner check first).
bool OnlyOwnerChanges(const struct stat& folder, bool stickyIsEnough)
{
    if (folder.st_uid != ::geteuid() && folder.st_uid != 0)
        return false;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (stickyIsEnough && (folder.st_mode & S_ISVTX) != 0);
}

class Descriptor final {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// One place a work folder may lie: the folder `name` inside `parent`.
struct Place {
    std::string parent;  // ends in '/'
    std::string name;
    bool makeParent = false;  // the parent is ours to make (the cache folders)
    std::string Path() const { return parent + name + "/"; }
};

std::string NotPrivate(const std::string& folder)
{
    return "The work folder \"" + folder +
           "\" is not private: it must be a folder of your own that no one else can write to";
}

// Opens and checks one place, making the folder when missing. Returns its
// descriptor, or -1 with `why` telling the reason.
int OpenPlace(const Place& place, std::string& why)
{
    const std::string folder = place.Path();
    if (place.makeParent) {
        // <cache> and <cache>/vandrel: owner-only when they are made here.
        const std::string cache = place.parent.substr(0, place.parent.rfind('/', place.parent.size() - 2));
        ::mkdir(cache.c_str(), 0700);
        ::mkdir(place.parent.c_str(), 0700);
    }
    Descriptor parent(::open(place.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        why = "Cannot create the work folder \"" + folder + "\". " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(parent.get(), &info) != 0 || !OnlyOwnerChanges(info, true)) {
        why = NotPrivate(folder);
        return -1;
    }
    // A built-in encoder written here must be able to run (the folder is
    // checked again below, in case it is a file system of its own).
    const auto letsProgramsRun = [&](int fd) {
        struct statvfs fs {};
        if (::fstatvfs(fd, &fs) == 0 && (fs.f_flag & ST_NOEXEC) == 0)
            return true;
        why = "The work folder \"" + folder + "\" lies on a file system that does not let programs run";
        return false;
    };
    if (!letsProgramsRun(parent.get()))
        return -1;
    if (::mkdirat(parent.get(), place.name.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "Cannot create the work folder \"" + folder + "\". " + std::strerror(errno);
        return -1;
    }
    Descriptor fd(::openat(parent.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = NotPrivate(folder);
        return -1;
    }
    if (!letsProgramsRun(fd.get()))
        return -1;
    return fd.release();
}

// The user's cache folder: $XDG_CACHE_HOME when absolute, else ~/.cache.
std::string CacheFolder()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        return WithSeparator(cache);
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* entry = ::getpwuid(::geteuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/')
        return {};
    return WithSeparator(home) + ".cache/";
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

std::string TempFolder()
{
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && tmpdir[0] == '/')
        return WithSeparator(tmpdir);
    return "/tmp/";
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
    try {
        const auto [dir, name] = Locate(path);
        ::unlinkat(dir, name.c_str(), 0);
    } catch (...) {
    }
}

std::string PrivateWorkFolder(const std::string& tempFolder)
{
    std::vector<Place> places;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        places.push_back({WithSeparator(runtime), "vandrel"});
    places.push_back({WithSeparator(tempFolder), "vandrel-" + std::to_string(::geteuid())});
    if (const std::string cache = CacheFolder(); !cache.empty())
        places.push_back({cache + "vandrel/", "work", true});

    std::string why;
    for (const Place& place : places) {
        const int fd = OpenPlace(place, why);
        if (fd < 0)
            continue;
        if (g_workFolder.fd >= 0)
            ::close(g_workFolder.fd);
        g_workFolder = {place.Path(), fd};
        return g_workFolder.path;
    }
    throw PlatformError(why);
}

bool IsTrustedProgram(const std::string& folder, const std::string& name)
{
    // Both the folder that holds the name and, for a link, the folder and
    // the file it leads to: whoever can change any of them chooses what runs.
    const auto onlyOwnerChanges = [](const std::string& path, bool wantFolder) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && (wantFolder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) &&
               OnlyOwnerChanges(info, false);
    };
    const std::string where = folder.empty() ? CurrentFolder() : folder;
    char* resolved = ::realpath((where + name).c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    const std::string real = resolved;
    std::free(resolved);
    return onlyOwnerChanges(where, true) && onlyOwnerChanges(real.substr(0, real.rfind('/') + 1), true) &&
           onlyOwnerChanges(real, false);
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
    int fd = OpenLocated(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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

} // namespace vandrel::platform
