// The POSIX files and folders of the platform layer: presence, reading, scratch files.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"
#include "engine/platform/posix/posix_internal.h"
#include "engine/platform/posix/trusted_path.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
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

using detail::Descriptor;
using detail::Locate;
using detail::OpenLocated;
using detail::WithSeparator;
using detail::WriteAll;

FileStamp StampOf(const struct stat& info) noexcept
{
    constexpr std::int64_t kNanoseconds = 1'000'000'000;
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNanoseconds + info.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(info.st_ctim.tv_sec) * kNanoseconds + info.st_ctim.tv_nsec};
}

// Opens a regular file for reading. O_NONBLOCK: a FIFO or device put in the
// file's place since it was last looked at opens at once instead of waiting
// for a writer, and is then refused by what the descriptor itself says.
int OpenRegularForReading(const char* path, bool followLinks) noexcept
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens a scratch file for writing, never through a symbolic link.
int OpenForWriting(const std::string& path, mode_t mode)
{
    return OpenLocated(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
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

bool IsSpecialFile(const std::string& path) noexcept
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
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

std::string EncoderReasonWords(std::string_view englishWords)
{
    // The encoder prints strerror's words, which are these.
    return std::string(englishWords);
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

bool RoomForFileBeside(const std::string& /*path*/) noexcept
{
    // CreateFileBeside keeps the name within NAME_MAX; paths have no limit the encoder keeps to.
    return true;
}

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t count) noexcept
{
    return FileReader(path, false).ReadAt(0, count);
}

std::optional<FileStamp> StampOfFile(const std::string& path) noexcept
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return StampOf(info);
}

FileReader::FileReader(const std::string& path, bool followLinks) noexcept
{
    // A path that names no regular file is not even opened: opening some
    // devices does something.
    struct stat info {};
    if (path.empty() || (followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0 ||
        !S_ISREG(info.st_mode))
        return;
    const int fd = OpenRegularForReading(path.c_str(), followLinks);
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_file = fd;
    m_size = static_cast<std::uint64_t>(info.st_size);
}

std::function<void()> g_betweenInputLookAndOpen;

std::optional<HeldInput> HoldInput(const std::string& path) noexcept
{
    try {
        // A path that names no regular file is not even opened: opening some
        // devices does something.
        struct stat info {};
        if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        if (g_betweenInputLookAndOpen)
            g_betweenInputLookAndOpen();
        // What the name holds now is checked again on the descriptor.
        const int fd = OpenRegularForReading(path.c_str(), true);
        if (fd < 0)
            return std::nullopt;
        // Read later like any file; only the open had to be without waiting.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return HeldInput{"/proc/self/fd/" + std::to_string(fd), fd};
    } catch (...) {
        return std::nullopt;
    }
}

void ReleaseInput(HeldInput& input) noexcept
{
    if (input.file >= 0)
        ::close(static_cast<int>(input.file));
    input.file = -1;
}

FileReader::FileReader(const FileBeside& file) noexcept
{
    if (file.file < 0)
        return;
    struct stat held {};
    if (::fstat(static_cast<int>(file.file), &held) != 0 || !S_ISREG(held.st_mode))
        return;
    // A new descriptor of its own, open for reading, of the very file held:
    // the name beside the output is never looked up.
    char byDescriptor[40];
    std::snprintf(byDescriptor, sizeof byDescriptor, "/proc/self/fd/%d", static_cast<int>(file.file));
    const int fd = OpenRegularForReading(byDescriptor, true);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_dev != held.st_dev || info.st_ino != held.st_ino) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_file = fd;
    m_size = static_cast<std::uint64_t>(info.st_size);
}

std::optional<FileStamp> FileReader::Stamp() const noexcept
{
    struct stat info {};
    if (m_file == -1 || ::fstat(static_cast<int>(m_file), &info) != 0)
        return std::nullopt;
    return StampOf(info);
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

} // namespace vandrel::platform
