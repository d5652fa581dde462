/*
 * The POSIX side of writing outputs into a folder: cloning or copying a file into a new one,
 * pushing files and folders to disk, renaming a folder without replacing anything, writing at an
 * offset into a held temporary, and passing path text through unchanged or composed. Copying tries
 * a reflink clone, then the kernel's copy_file_range, then plain reads and writes, each picking up
 * where the last stopped. Flushing fsyncs each file when there are few and syncs a whole file
 * system when there are many.
 */
#include "engine/platform/folder_outputs.h"

#include "engine/platform/errors.h"
#include "engine/platform/posix/posix_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uninorm.h>

#include <vector>

namespace vandrel::platform {
namespace {

using detail::WriteAllAt;

// Owns one descriptor and closes it on scope exit, so every throw below releases what was opened.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd != -1)
            ::close(fd);
    }
};

bool CopyData(int in, int out, std::uint64_t size)
{
    // FICLONE shares the source's blocks on file systems that support it, copying nothing.
    if (::ioctl(out, FICLONE, in) == 0)
        return true;
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, size - done, 0);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            break;
        done += static_cast<std::uint64_t>(moved);
    }
    // On a short kernel copy the fallback resumes at offset done: with 4 of 10 MiB moved, pread
    // starts at 4 MiB.
    if (done == size)
        return true;
    // A file system that copies neither way: plain reads and writes.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::pread(in, buffer.data(), buffer.size(), static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        // Stops at end of file rather than at size, so a source that grew since fstat is copied
        // whole.
        if (got == 0)
            return true;
        if (!WriteAllAt(out, buffer.data(), static_cast<std::size_t>(got), done))
            return false;
        done += static_cast<std::uint64_t>(got);
    }
}

} // namespace

std::filesystem::path NativePath(const std::string& text) { return text; }

std::string EngineText(const std::filesystem::path& path) { return path.string(); }

std::string ComposedUtf8(const std::string& utf8)
{
    std::size_t length = 0;
    // NFC turns a decomposed "e" plus combining accent into one "é"; when normalizing fails the
    // text is kept as it is.
    uint8_t* composed = u8_normalize(UNINORM_NFC, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), nullptr,
                                     &length);
    if (composed == nullptr)
        return utf8;
    std::string text(reinterpret_cast<const char*>(composed), length);
    std::free(composed);
    return text;
}

bool WriteFileBesideAt(const FileBeside& file, std::uint64_t offset, std::span<const char> bytes) noexcept
{
    return WriteAllAt(static_cast<int>(file.file), bytes.data(), bytes.size(), offset);
}

void CopyFileStartingWriteBack(const std::string& from, const std::string& to)
{
    // O_NONBLOCK keeps a FIFO from stalling the open; fstat then refuses anything not regular.
    Descriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat info {};
    if (in.fd == -1 || ::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw PlatformError("Cannot open file \"" + from + "\". " + std::strerror(errno));
    // O_EXCL never overwrites an existing file, and O_NOFOLLOW refuses a link at that name.
    Descriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (out.fd == -1)
        throw PlatformError("Cannot create file \"" + to + "\". " + std::strerror(errno));
    if (!CopyData(in.fd, out.fd, static_cast<std::uint64_t>(info.st_size))) {
        // errno is saved before unlink can change it; the partial copy is removed.
        const int error = errno;
        ::unlink(to.c_str());
        throw PlatformError("Cannot write file \"" + to + "\". " + std::strerror(error));
    }
    ::sync_file_range(out.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void FlushFile(const std::string& path)
{
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd == -1 || ::fsync(file.fd) != 0)
        throw PlatformError("Cannot write file \"" + path + "\". " + std::strerror(errno));
}

void FlushFiles(std::span<const std::string> paths)
{
    // A few files are cheaper alone than a whole file system's writes.
    constexpr std::size_t kFewFiles = 8;
    // Up to 8 paths are fsynced one by one; more get a single syncfs of the first path's file
    // system.
    if (paths.size() <= kFewFiles) {
        for (const std::string& path : paths)
            FlushFile(path);
        return;
    }
    Descriptor file{::open(paths.front().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd == -1 || ::syncfs(file.fd) != 0)
        throw PlatformError("Cannot write file \"" + paths.front() + "\". " + std::strerror(errno));
}

void FlushFolder(const std::string& folder) noexcept
{
    // Failure is ignored; fsync on a folder makes entries created or renamed in it durable.
    Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd != -1)
        ::fsync(dir.fd);
}

bool RenameFolderNoReplace(const std::string& from, const std::string& to, std::string& reason, bool& taken) noexcept
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // taken separates a name already in use from other failures; some file systems report an
    // occupied folder as ENOTEMPTY.
    taken = errno == EEXIST || errno == ENOTEMPTY;
    reason = std::strerror(errno);
    return false;
}

} // namespace vandrel::platform
