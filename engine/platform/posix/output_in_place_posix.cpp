// Putting a finished output in place (POSIX): flushed, then renamed onto the
// output's name without replacing any file but the one the user agreed to.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"
#include "engine/platform/posix/posix_internal.h"

#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/acl.h>
#include <sys/stat.h>

namespace vandrel::platform {

using detail::Descriptor;
using detail::NameInFolder;

namespace {

// Gives the held file the permissions of the regular file open as `old`
// (for its path alone): its access ACL as a whole, so that named users and groups keep
// exactly their rights and the group keeps its own (the group bits of a file
// with an ACL are its mask, not the group's rights); the permission bits
// where the file system keeps no ACLs. Set-user-ID and the like are not
// passed on. Nothing happens when `old` is no regular file. Returns 0, or
// the error that kept the permissions from being set.
int TakePermissionsOf(const FileBeside& file, int old)
{
    struct stat info {};
    if (::fstat(old, &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    const int fd = static_cast<int>(file.file);
    // The ACL calls take no descriptor opened for the path alone; its /proc
    // name reaches that very file.
    const std::string oldByDescriptor = "/proc/self/fd/" + std::to_string(old);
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

std::function<void()> g_beforeOutputRename;

namespace {

bool IsFile(const struct stat& info, const FileStamp& stamp)
{
    return static_cast<std::uint64_t>(info.st_dev) == stamp.device &&
           static_cast<std::uint64_t>(info.st_ino) == stamp.file;
}

// True when `name` in the held folder is the file `stamp` names.
bool NameHolds(const FileBeside& file, const std::string& name, const FileStamp& stamp)
{
    struct stat info {};
    return ::fstatat(static_cast<int>(file.folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           IsFile(info, stamp);
}

int Renamed(const FileBeside& file, const std::string& from, const std::string& to, unsigned flags)
{
    const int folder = static_cast<int>(file.folder);
    return ::renameat2(folder, from.c_str(), folder, to.c_str(), flags) == 0 ? 0 : errno;
}

// The rename of a new output, which never replaces a file that someone put
// at `target` meanwhile. EEXIST when one is there.
int RenameWithoutReplacing(const FileBeside& file, const std::string& name, const std::string& target)
{
    const int error = Renamed(file, name, target, RENAME_NOREPLACE);
    if (error != EINVAL && error != ENOSYS)
        return error;
    // A file system that cannot refuse in the rename itself (some network
    // ones): a second link refuses a taken name just as surely.
    const int folder = static_cast<int>(file.folder);
    if (::linkat(folder, name.c_str(), folder, target.c_str(), 0) != 0)
        return errno;
    ::unlinkat(folder, name.c_str(), 0);
    return 0;
}

// The rename itself reaches the disk only with the folder. EINVAL: a file
// system that keeps nothing to flush.
template <typename Cannot>
void Flushed(const FileBeside& file, const Cannot& cannot)
{
    if (::fsync(static_cast<int>(file.folder)) != 0 && errno != EINVAL)
        throw cannot(std::strerror(errno));
}

} // namespace

void PutFileInPlace(const FileBeside& file, const std::string& to, const std::optional<FileStamp>& replacing)
{
    const std::string name = NameInFolder(file.path);
    const std::string target = NameInFolder(to);
    const auto cannot = [&to](const std::string& why) {
        return PlatformError("Cannot save the file \"" + to + "\". " + why);
    };
    const auto taken = [&to] { return OutputTakenError("Another file took the name \"" + to + "\""); };
    const int fd = static_cast<int>(file.file);
    struct stat held {};
    if (fd < 0 || file.folder < 0 || ::fstat(fd, &held) != 0)
        throw cannot("Its temporary file is not open");
    const FileStamp ours{static_cast<std::uint64_t>(held.st_dev), static_cast<std::uint64_t>(held.st_ino)};

    // The data reach the disk before the name does: after a power cut the
    // output's name holds either the old file or the whole new one.
    if (::fsync(fd) != 0 && errno != EINVAL)
        throw cannot(std::strerror(errno));
    // Someone who can write to the folder may have put another file, or a
    // link, under the temporary name: that is never moved into the output's place.
    if (!NameHolds(file, name, ours))
        throw cannot("Its temporary file was replaced by another");
    if (replacing) {
        // The permissions come from the very file the user agreed to replace,
        // never from one put under its name since.
        Descriptor old(::openat(static_cast<int>(file.folder), target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (old.get() < 0 || ::fstat(old.get(), &info) != 0 || !IsFile(info, *replacing))
            throw taken();
        if (const int error = TakePermissionsOf(file, old.get()); error != 0)
            throw cannot(std::strerror(error));
    }
    if (g_beforeOutputRename)
        g_beforeOutputRename();

    if (!replacing) {
        if (const int error = RenameWithoutReplacing(file, name, target); error == EEXIST)
            throw taken();
        else if (error != 0)
            throw cannot(std::strerror(error));
        // Whatever was swapped in under the temporary name since the check
        // went to the output's name instead: it goes back, and nothing of
        // someone else's keeps the output's name.
        if (!NameHolds(file, target, ours)) {
            Renamed(file, target, name, RENAME_NOREPLACE);
            throw cannot("Its temporary file was replaced by another");
        }
    } else {
        // The two names trade files in one step; what comes out must be the
        // agreed file, or the trade is undone, so that no swap of either name
        // in the meantime can win.
        const int error = Renamed(file, name, target, RENAME_EXCHANGE);
        if (error == EINVAL || error == ENOSYS) {
            // A file system that cannot trade names: the plain rename, after
            // the look at the agreed file above.
            if (::renameat(static_cast<int>(file.folder), name.c_str(), static_cast<int>(file.folder),
                           target.c_str()) != 0)
                throw cannot(std::strerror(errno));
            if (!NameHolds(file, target, ours))
                throw cannot("Its temporary file was replaced by another");
            return Flushed(file, cannot);
        }
        if (error == ENOENT)
            throw taken();
        if (error != 0)
            throw cannot(std::strerror(error));
        const bool oursIn = NameHolds(file, target, ours);
        if (!oursIn || !NameHolds(file, name, *replacing)) {
            Renamed(file, name, target, RENAME_EXCHANGE);
            if (!oursIn)
                throw cannot("Its temporary file was replaced by another");
            throw taken();
        }
        ::unlinkat(static_cast<int>(file.folder), name.c_str(), 0);
    }
    Flushed(file, cannot);
}

void StartWriteBack(const FileBeside& file) noexcept
{
    // Where the last call left off, for the one file a job writes at a time.
    static std::mutex guard;
    static struct {
        dev_t device;
        ino_t inode;
        off_t from;
    } last{};
    const int fd = static_cast<int>(file.file);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return;
    const std::lock_guard lock(guard);
    if (info.st_dev != last.device || info.st_ino != last.inode)
        last = {info.st_dev, info.st_ino, 0};
    if (info.st_size <= last.from)
        return;
    if (::sync_file_range(fd, last.from, info.st_size - last.from, SYNC_FILE_RANGE_WRITE) == 0)
        last.from = info.st_size;
}

} // namespace vandrel::platform
