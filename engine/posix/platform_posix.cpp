// The POSIX side of the platform layer.

#include "engine/platform.h"

#include "engine/errors.h"
#include "engine/posix/tied_spawn.h"
#include "engine/posix/trusted_path.h"
#include "engine/job.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <strings.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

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
    // Every folder from / down, not only the parent: whoever can rename a
    // folder higher up can put a tree of his own under the same path, and
    // vandrel-cmd is handed paths.
    Descriptor parent(posix::OpenTrustedFolder(place.parent));
    if (parent.get() < 0) {
        why = errno == EPERM ? NotPrivate(folder)
                             : "Cannot create the work folder \"" + folder + "\". " + std::strerror(errno);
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
    struct stat info {};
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
    // The lock file is this user's alone: anyone who could open it could hold
    // the lock and keep every job of ours waiting.
    struct stat info {};
    const bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                      ((info.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
    if (!ours || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
    try {
        const auto [dir, name] = Locate(path);
        ::unlinkat(dir, name.c_str(), 0);
    } catch (...) {
    }
}

EntryKind KindOfEntry(const std::string& path) noexcept
{
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0)
        return EntryKind::Missing;
    return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

std::optional<FileBeside> CreateFileBeside(const std::string& path, std::string& reason,
                                           const RandomNamePart& randomPart)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    constexpr std::string_view kTag = ".vandrel-";
    constexpr std::string_view kExtension = ".tmp";
    constexpr std::size_t kRandomLength = 6;
    // Most file systems take names of at most 255 bytes.
    constexpr std::size_t kLongestName = 255;
    const std::size_t added = kTag.size() + kRandomLength + kExtension.size();
    // A name that fits keeps fitting; one that is already too long fails as
    // the encoder's own open would.
    if (name.size() <= kLongestName && name.size() + added > kLongestName)
        name.resize(kLongestName - added);

    const auto fail = [&reason](int error) -> std::optional<FileBeside> {
        // The encoder's words are English whatever the locale.
        const char* words = ::strerrordesc_np(error);
        reason = words != nullptr ? words : "Unknown error " + std::to_string(error);
        return std::nullopt;
    };
    // The folder is opened once: a folder renamed or replaced by a link
    // later on changes nothing for the file made, written and renamed here.
    Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return fail(errno);

    // A file that replaces another is the owner's alone until it is put in
    // place (its permissions are passed on only then: a read-only output must
    // not make the encoder's own file unwritable). A new output is created as
    // the encoder would create it.
    struct stat existing {};
    const bool replacing = ::fstatat(dir.get(), (path.substr(folder.size())).c_str(), &existing,
                                     AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISREG(existing.st_mode);
    const mode_t createMode = replacing ? 0600 : 0666;

    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::string random;
        if (randomPart) {
            random = randomPart();
        } else {
            unsigned char bytes[kRandomLength];
            if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
                error = errno;
                break;
            }
            for (unsigned char byte : bytes)
                random += kAlphabet[byte % kAlphabet.size()];
        }
        const std::string candidate = name + std::string(kTag) + random + std::string(kExtension);

        int fd;
        do {
            fd = ::openat(dir.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          createMode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // Handed down to the job under the same number, which must not be
        // one of the standard streams the job's programs get anew.
        if (fd < 3) {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            error = errno;
            ::close(fd);
            if (moved < 0) {
                ::unlinkat(dir.get(), candidate.c_str(), 0);
                break;
            }
            fd = moved;
        }
        FileBeside made;
        made.path = folder + candidate;
        made.writerName = "/proc/self/fd/" + std::to_string(fd);
        made.file = fd;
        made.folder = dir.release();
        return made;
    }
    return fail(error);
}

namespace {

// The name of a file beside an output, inside its folder.
std::string NameInFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when `name` in the held folder is the held file itself, not whatever
// someone may have put under that name since.
bool NameHoldsFile(const FileBeside& file, const std::string& name) noexcept
{
    struct stat held {}, named {};
    return file.file >= 0 && file.folder >= 0 && ::fstat(static_cast<int>(file.file), &held) == 0 &&
           ::fstatat(static_cast<int>(file.folder), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Gives the held file the permissions of the regular file `name` in its
// folder: its access ACL as a whole, so that named users and groups keep
// exactly their rights and the group keeps its own (the group bits of a file
// with an ACL are its mask, not the group's rights); the permission bits
// where the file system keeps no ACLs. Set-user-ID and the like are not
// passed on. Nothing happens when `name` holds no regular file. Returns 0, or
// the error that kept the permissions from being set.
int TakePermissionsOf(const FileBeside& file, const std::string& name)
{
    Descriptor old(::openat(static_cast<int>(file.folder), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (old.get() < 0 || ::fstat(old.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    const int fd = static_cast<int>(file.file);
    // The ACL calls take no descriptor opened for the path alone; its /proc
    // name reaches that very file.
    const std::string oldByDescriptor = "/proc/self/fd/" + std::to_string(old.get());
    if (acl_t acl = ::acl_get_file(oldByDescriptor.c_str(), ACL_TYPE_ACCESS)) {
        const int set = ::acl_set_fd(fd, acl);
        const int error = errno;
        ::acl_free(acl);
        if (set == 0)
            return 0;
        if (error != ENOTSUP && error != EOPNOTSUPP)
            return error;
    }
    return ::fchmod(fd, info.st_mode & 0777) == 0 ? 0 : errno;
}

} // namespace

void PutFileInPlace(const FileBeside& file, const std::string& to)
{
    const std::string name = NameInFolder(file.path);
    const std::string target = NameInFolder(to);
    const auto cannot = [&to](const std::string& why) {
        return PlatformError("Cannot save the file \"" + to + "\". " + why);
    };
    // Someone who can write to the folder may have put another file, or a
    // link, under the temporary name: that is never moved into the output's place.
    if (!NameHoldsFile(file, name))
        throw cannot("Its temporary file was replaced by another");
    if (const int error = TakePermissionsOf(file, target); error != 0)
        throw cannot(std::strerror(error));
    const int folder = static_cast<int>(file.folder);
    if (::renameat(folder, name.c_str(), folder, target.c_str()) != 0)
        throw cannot(std::strerror(errno));
    // A swap in the instant between the check and the rename would have put
    // someone else's file in place: say so rather than report success.
    if (!NameHoldsFile(file, target))
        throw cannot("Its temporary file was replaced by another");
}

void RemoveFileBeside(const FileBeside& file) noexcept
{
    try {
        const std::string name = NameInFolder(file.path);
        if (NameHoldsFile(file, name))
            ::unlinkat(static_cast<int>(file.folder), name.c_str(), 0);
    } catch (...) {
    }
}

void CloseFileBeside(FileBeside& file) noexcept
{
    for (std::intptr_t* fd : {&file.file, &file.folder}) {
        if (*fd >= 0)
            ::close(static_cast<int>(*fd));
        *fd = -1;
    }
}

namespace {

// When a file came to be, as "<seconds>.<nanoseconds>", or "-" where the file
// system does not say. A file made after another was removed may be given
// its inode number at once; its birth tells the two apart.
std::string BirthText(int folder, const char* name, int flags)
{
    struct statx info {};
    if (::statx(folder, name, flags, STATX_BTIME, &info) != 0 || (info.stx_mask & STATX_BTIME) == 0)
        return "-";
    return std::to_string(info.stx_btime.tv_sec) + "." + std::to_string(info.stx_btime.tv_nsec);
}

} // namespace

void NoteFileBeside(const std::string& notePath, const FileBeside& file)
{
    // "<device> <inode> <birth> <absolute path>": the folder's path as the
    // system knows it now, so that the note holds wherever the next start runs.
    struct stat info {};
    if (::fstat(static_cast<int>(file.file), &info) != 0)
        throw PlatformError(std::string("Cannot note the temporary output. ") + std::strerror(errno));
    std::vector<char> folder(4096);
    const std::string link = "/proc/self/fd/" + std::to_string(file.folder);
    const ssize_t length = ::readlink(link.c_str(), folder.data(), folder.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= folder.size())
        throw PlatformError("Cannot note the temporary output. " + std::string(std::strerror(errno)));
    std::string note = std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " +
                       BirthText(static_cast<int>(file.file), "", AT_EMPTY_PATH) + " ";
    note.append(folder.data(), static_cast<std::size_t>(length));
    if (note.back() != '/')
        note += '/';
    note += NameInFolder(file.path);
    WriteTextFile(notePath, note);
}

void RemoveNotedFile(const std::string& notePath) noexcept
{
    try {
        int fd = OpenLocated(notePath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        std::string note;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            note.append(buffer, static_cast<std::size_t>(got));
            if (note.size() > (1u << 16))
                break;
        }
        ::close(fd);
        unsigned long long device = 0, inode = 0;
        int consumed = 0;
        if (std::sscanf(note.c_str(), "%llu %llu %n", &device, &inode, &consumed) == 2 && consumed > 0) {
            std::string path = note.substr(static_cast<std::size_t>(consumed));
            // A note written before births were kept goes straight on to the path.
            std::string birth;
            if (const std::size_t blank = path.find(' '); !path.starts_with('/') && blank != std::string::npos) {
                birth = path.substr(0, blank);
                path.erase(0, blank + 1);
            }
            const std::size_t slash = path.rfind('/');
            if (path.starts_with('/') && slash != std::string::npos && slash + 1 < path.size()) {
                Descriptor folder(::open(path.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                const std::string name = path.substr(slash + 1);
                struct stat info {};
                if (folder.get() >= 0 &&
                    ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(info.st_mode) && info.st_dev == device && info.st_ino == inode &&
                    (birth.empty() || birth == "-" ||
                     birth == BirthText(folder.get(), name.c_str(), AT_SYMLINK_NOFOLLOW)))
                    ::unlinkat(folder.get(), name.c_str(), 0);
            }
        }
        DeleteFileQuietly(notePath);
    } catch (...) {
    }
}

std::string EncoderReasonWords(std::string_view englishWords)
{
    // The encoder prints strerror's words, which are these.
    return std::string(englishWords);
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
    return posix::CheckProgram((folder.empty() ? CurrentFolder() : folder) + name).kind ==
           posix::CheckedProgram::Kind::Trusted;
}

std::optional<std::string> ProgramToRun(const std::string& path)
{
    const posix::CheckedProgram checked = posix::CheckProgram(path);
    switch (checked.kind) {
    case posix::CheckedProgram::Kind::Trusted: return checked.path;
    // Nobody else can put a file there before it is started: the
    // interpreter's complaint about a missing program is the outcome.
    case posix::CheckedProgram::Kind::Missing: return path;
    case posix::CheckedProgram::Kind::Untrusted: break;
    }
    return std::nullopt;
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

std::optional<std::uint64_t> FileSize(const std::string& path) noexcept
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t count) noexcept
{
    return FileReader(path, false).ReadAt(0, count);
}

FileReader::FileReader(const std::string& path, bool followLinks) noexcept
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    m_file = fd;
    m_size = static_cast<std::uint64_t>(info.st_size);
}

FileReader::~FileReader()
{
    if (m_file != -1)
        ::close(static_cast<int>(m_file));
}

std::optional<std::size_t> FileReader::ReadInto(std::uint64_t offset, std::span<char> buffer) const noexcept
{
    if (m_file == -1)
        return std::nullopt;
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::pread(static_cast<int>(m_file), buffer.data() + got, buffer.size() - got,
                                  static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

namespace {

std::optional<int> RunTied(const std::vector<std::string>& argv, int deathSignal, int handedDown,
                           const WaitTick& tick)
{
    const pid_t pid = posix::SpawnTied(argv, posix::TiedSpawnOptions{.newSession = true,
                                                                      .stderrFd = -1,
                                                                      .deathSignal = deathSignal,
                                                                      .handedDownFd = handedDown});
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
    return RunTied(argv, SIGKILL, -1, tick);
}

std::optional<int> RunJobScript(const std::string& scriptPath, const WaitTick& tick, const FileBeside* handedDown)
{
    std::vector<std::string> argv{ProgramFolder() + kInterpreterName};
    int fd = -1;
    if (handedDown != nullptr && handedDown->file >= 0) {
        // The interpreter passes this one descriptor on to the encoder, which
        // writes into the file through its /proc name (writerName).
        fd = static_cast<int>(handedDown->file);
        argv.push_back(std::string(kHandDownOption) + std::to_string(fd));
    }
    argv.push_back(scriptPath);
    // vandrel-cmd catches its death signal and takes its whole process group
    // (the encoder and anything the encoder started) with it.
    return RunTied(argv, posix::kInterpreterDeathSignal, fd, tick);
}

} // namespace vandrel::platform
