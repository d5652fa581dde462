// The POSIX work folder: chosen, checked and held open.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"
#include "engine/platform/posix/posix_internal.h"
#include "engine/platform/posix/trusted_path.h"


#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>

namespace vandrel::platform {
namespace detail {
namespace {

// The work folder last chosen, held open: its scratch files are reached
// through this descriptor, whatever becomes of the path later.
struct HeldFolder {
    std::string path;
    int fd = -1;
};
HeldFolder g_workFolder;

} // namespace

std::pair<int, std::string> Locate(const std::string& path)
{
    const std::string& folder = g_workFolder.path;
    if (g_workFolder.fd >= 0 && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        path.find('/', folder.size()) == std::string::npos)
        return {g_workFolder.fd, path.substr(folder.size())};
    return {AT_FDCWD, path};
}

int OpenLocated(const std::string& path, int flags, mode_t mode)
{
    const auto [dir, name] = Locate(path);
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace detail

namespace {

using detail::Descriptor;
using detail::WithSeparator;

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

} // namespace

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
        if (detail::g_workFolder.fd >= 0)
            ::close(detail::g_workFolder.fd);
        detail::g_workFolder = {place.Path(), fd};
        return detail::g_workFolder.path;
    }
    throw PlatformError(why);
}

} // namespace vandrel::platform
