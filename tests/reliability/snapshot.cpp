/*
 * Records and removes folder trees entry by entry, always working relative to an open folder
 * descriptor, so no full path is ever handed to the system and depth is unlimited. Walk lists a
 * folder's names, inspects each without following links and stores one line per relative path: a
 * link's target, a folder's mode and owner before its contents, a regular file's mode, owner and
 * content fingerprint. FingerprintOpen hashes a whole file up to 256 MiB and only sampled blocks
 * plus the modification time above that. RemoveBelow walks the same way, opening up each subfolder
 * before emptying and removing it.
 */
#include "snapshot.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vandrel::reliability {
namespace {

// Files of this size or smaller are hashed in full; the boundary itself (exactly 256 MiB) still
// counts as full.
constexpr off_t kSampledAbove = off_t{256} << 20;
constexpr std::size_t kBlock = 1 << 16;

// Multiplying the running value before mixing in the block's hash makes the result depend on block
// order, so the same blocks read in another order give another value.
std::size_t HashBytes(std::size_t seed, std::string_view bytes)
{
    return seed * 1099511628211u ^ std::hash<std::string_view>{}(bytes);
}

// Retries reads cut short by a signal; got is 0 at end of file and may be below size near the end.
bool ReadAt(int fd, char* buffer, std::size_t size, off_t at, std::size_t& got)
{
    ssize_t n;
    do
        n = ::pread(fd, buffer, size, at);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    got = static_cast<std::size_t>(n);
    return true;
}

// The full read advances by whatever each pread returned: a 100000-byte file reads 65536, then
// 34464, then 0 and stops.
std::string FingerprintOpen(int fd, const struct stat& info)
{
    std::vector<char> buffer(kBlock);
    std::size_t hash = 14695981039346656037u;
    std::size_t got = 0;
    if (info.st_size <= kSampledAbove) {
        for (off_t at = 0;; at += static_cast<off_t>(got)) {
            if (!ReadAt(fd, buffer.data(), buffer.size(), at, got))
                throw std::runtime_error("read failed");
            if (got == 0)
                break;
            hash = HashBytes(hash, {buffer.data(), got});
        }
        return std::to_string(info.st_size) + " " + std::to_string(hash);
    }
    // Sampled: the first and last blocks and one every 64 MiB between.
    std::vector<off_t> offsets{0, info.st_size - static_cast<off_t>(kBlock)};
    // For a 300 MiB file the offsets are 0, the last 64 KiB, then 64, 128, 192 and 256 MiB: six
    // reads in a fixed order.
    for (off_t at = off_t{64} << 20; at < info.st_size; at += off_t{64} << 20)
        offsets.push_back(at);
    for (off_t at : offsets) {
        if (!ReadAt(fd, buffer.data(), buffer.size(), at, got))
            throw std::runtime_error("read failed");
        hash = HashBytes(hash, {buffer.data(), got});
    }
    // Sampled bytes can miss a change between samples, so the modification time joins the
    // fingerprint.
    return std::to_string(info.st_size) + " sampled " + std::to_string(hash) + " mtime " +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

// Keeps the setuid, setgid and sticky bits as four octal digits: a 02777 team folder owned by uid
// 0 gives "2777 uid 0".
std::string Describe(const struct stat& info)
{
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return std::string(mode) + " uid " + std::to_string(info.st_uid);
}

// Takes over dirFd: it is closed here even when fdopendir fails. All names are read before any is
// inspected, and each key is the prefix plus the name, such as "a/b" for b in folder a.
void Walk(int dirFd, const std::string& prefix, Snapshot& out)
{
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        throw std::runtime_error("cannot list " + prefix);
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    for (const std::string& name : names) {
        const std::string rel = prefix + name;
        struct stat info {};
        if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry removed between listing and inspection is recorded rather than treated as
            // an error.
            out[rel] = "vanished";
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            std::vector<char> target(PATH_MAX + 1);
            ssize_t n = ::readlinkat(::dirfd(dir), name.c_str(), target.data(), target.size());
            out[rel] = "link -> " + std::string(target.data(), n < 0 ? 0 : static_cast<std::size_t>(n));
        } else if (S_ISDIR(info.st_mode)) {
            out[rel] = "folder " + Describe(info);
            // O_NOFOLLOW makes a folder swapped for a link after the fstatat fail to open instead
            // of being walked.
            int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                throw std::runtime_error("cannot open " + rel);
            Walk(child, rel + "/", out);
        } else if (S_ISREG(info.st_mode)) {
            int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == EACCES) {
                // A mode-000 file of a case run without root: its size and
                // times must stay, since its bytes cannot be read.
                out[rel] = "file " + Describe(info) + " unreadable " + std::to_string(info.st_size) + " mtime " +
                           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
                continue;
            }
            if (fd < 0)
                throw std::runtime_error("cannot open " + rel);
            out[rel] = "file " + Describe(info) + " " + FingerprintOpen(fd, info);
            ::close(fd);
        } else {
            // Fifos, sockets and devices are recorded by mode and owner only; their contents are
            // never read.
            out[rel] = "other " + Describe(info);
        }
    }
    ::closedir(dir);
}

// Best effort: every failure is ignored. Each subfolder is set to 0700 first so that a read-only
// or mode-000 folder can still be listed and emptied before it is removed.
void RemoveBelow(int dirFd)
{
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
            ::fchmodat(::dirfd(dir), name.c_str(), 0700, 0);
            int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                RemoveBelow(child);
            ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

} // namespace

// The root itself gets no key; throws when the root cannot be opened as a folder.
Snapshot TakeSnapshot(const std::string& folder)
{
    Snapshot out;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + folder);
    Walk(fd, "", out);
    return out;
}

// Content only, with no mode or owner, so files at different paths compare equal when their bytes
// match; a file that cannot be opened for any reason reads as "absent".
std::string FileFingerprint(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "absent";
    struct stat info {};
    ::fstat(fd, &info);
    std::string fingerprint = FingerprintOpen(fd, info);
    ::close(fd);
    return fingerprint;
}

// The top folder is opened up before its contents are removed; a missing folder makes every step
// fail quietly.
void RemoveTree(const std::string& folder)
{
    ::chmod(folder.c_str(), 0700);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        RemoveBelow(fd);
    ::rmdir(folder.c_str());
}

} // namespace vandrel::reliability
