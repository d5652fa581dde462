// The POSIX output's temporary: made beside the output, held open, removed when not put in place, and noted for a later start.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"
#include "engine/platform/posix/posix_internal.h"


#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <vector>

namespace vandrel::platform {

using detail::Descriptor;
using detail::NameInFolder;
using detail::OpenLocated;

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
        made.readerName = made.writerName;
        made.file = fd;
        made.folder = dir.release();
        return made;
    }
    return fail(error);
}

namespace {

// True when `name` in the held folder is the held file itself, not whatever
// someone may have put under that name since.
bool NameHoldsFile(const FileBeside& file, const std::string& name) noexcept
{
    struct stat held {}, named {};
    return file.file >= 0 && file.folder >= 0 && ::fstat(static_cast<int>(file.file), &held) == 0 &&
           ::fstatat(static_cast<int>(file.folder), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

bool RemoveFileBeside(const FileBeside& file) noexcept
{
    try {
        const std::string name = NameInFolder(file.path);
        if (!NameHoldsFile(file, name))
            return true;
        return ::unlinkat(static_cast<int>(file.folder), name.c_str(), 0) == 0 || errno == ENOENT;
    } catch (...) {
        return false;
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
        bool refused = false;  // the file is still there: the note stays for a later start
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
                    refused = ::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT;
            }
        }
        if (!refused)
            DeleteFileQuietly(notePath);
    } catch (...) {
    }
}

} // namespace vandrel::platform
