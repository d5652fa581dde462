#include "engine/platform/posix/trusted_path.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vandrel::posix {
namespace {

// The kernel gives up after as many links in one lookup.
constexpr int kMostLinks = 40;

// The folders passed through on the way down from /, each held open and
// checked, with the names they were entered by.
class Folders final {
public:
    Folders() = default;
    ~Folders()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    // Opens and checks "/"; false with errno set when it does not pass.
    bool Start()
    {
        const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        m_fds.push_back(fd);
        return Checked(fd);
    }
    void BackToRoot()
    {
        while (m_fds.size() > 1)
            Up();
    }
    void Up()
    {
        if (m_fds.size() > 1) {
            ::close(m_fds.back());
            m_fds.pop_back();
            m_names.pop_back();
        }
    }
    // Enters the folder `name` of the current one; false with errno set when
    // it is no folder (a link counts as none) or does not pass.
    bool Enter(const std::string& name)
    {
        int fd;
        do
            fd = ::openat(Top(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return false;
        m_fds.push_back(fd);
        m_names.push_back(name);
        return Checked(fd);
    }
    int Top() const { return m_fds.back(); }
    int Release()
    {
        const int fd = m_fds.back();
        m_fds.pop_back();
        return fd;
    }
    // The current folder's absolute path, ending in '/'.
    std::string Path() const
    {
        std::string path = "/";
        for (const std::string& name : m_names)
            path += name + "/";
        return path;
    }

private:
    static bool Checked(int fd)
    {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return false;
        if (!S_ISDIR(info.st_mode) || !OnlyOwnerChanges(info, true)) {
            errno = EPERM;
            return false;
        }
        return true;
    }

    std::vector<int> m_fds;
    std::vector<std::string> m_names;
};

// Puts the names of `path` in front of `names`; `absolute` tells whether
// they are to be taken from "/".
void AddNames(const std::string& path, std::deque<std::string>& names, bool& absolute)
{
    std::deque<std::string> added;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at)
            added.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    names.insert(names.begin(), added.begin(), added.end());
    absolute = !path.empty() && path[0] == '/';
}

// The text of the link `name` in the folder `dir`.
bool ReadLink(int dir, const std::string& name, std::string& target)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return false;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The absolute form of `path`: the current folder put before a relative one.
std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data()) + "/" + path;
}

// Walks `names` down from where `folders` stands, following links, until one
// name is left when `keepLast` (the caller looks at it itself) or none.
// False with errno set when a step fails or a folder does not pass.
bool Descend(Folders& folders, std::deque<std::string>& names, bool keepLast, int& links)
{
    while (names.size() > (keepLast ? 1u : 0u)) {
        const std::string name = names.front();
        names.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            folders.Up();
            continue;
        }
        struct stat info {};
        if (::fstatat(folders.Top(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Missing counts as missing only where nobody else could add the
            // name in the meantime: the sticky bit lets anyone add names.
            struct stat holder {};
            if (errno == ENOENT && (::fstat(folders.Top(), &holder) != 0 || !OnlyOwnerChanges(holder, false)))
                errno = EPERM;
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            // The folder that holds the link passed, so the link is as its
            // owner left it; where it leads is walked like any other path.
            std::string target;
            if (++links > kMostLinks) {
                errno = ELOOP;
                return false;
            }
            if (!ReadLink(folders.Top(), name, target))
                return false;
            bool absolute = false;
            AddNames(target, names, absolute);
            if (absolute)
                folders.BackToRoot();
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        if (!folders.Enter(name))
            return false;
    }
    return true;
}

bool OnlyOwnerWrites(const struct stat& info) noexcept
{
    return (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool OnlyOwnerChanges(const struct stat& folder, bool stickyIsEnough) noexcept
{
    if (folder.st_uid != ::geteuid() && folder.st_uid != 0)
        return false;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (stickyIsEnough && (folder.st_mode & S_ISVTX) != 0);
}

int OpenTrustedFolder(const std::string& path) noexcept
{
    try {
        const std::string absolute = Absolute(path);
        if (absolute.empty())
            return -1;
        std::deque<std::string> names;
        bool isAbsolute = false;
        AddNames(absolute, names, isAbsolute);
        Folders folders;
        int links = 0;
        if (!folders.Start() || !Descend(folders, names, false, links))
            return -1;
        return folders.Release();
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

CheckedProgram CheckProgram(const std::string& path)
{
    using Kind = CheckedProgram::Kind;
    const std::string absolute = Absolute(path);
    if (absolute.empty() || absolute.back() == '/')
        return {};
    std::deque<std::string> names;
    bool isAbsolute = false;
    AddNames(absolute, names, isAbsolute);
    Folders folders;
    if (!folders.Start())
        return {};
    int links = 0;
    for (;;) {
        if (!Descend(folders, names, true, links))
            return {errno == ENOENT ? Kind::Missing : Kind::Untrusted, {}};
        const std::string name = names.front();
        struct stat holder {};
        if (::fstat(folders.Top(), &holder) != 0 || !OnlyOwnerChanges(holder, false))
            return {};
        if (name == "." || name == "..")
            return {};  // a folder, not a program
        struct stat info {};
        if (::fstatat(folders.Top(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return {errno == ENOENT ? Kind::Missing : Kind::Untrusted, {}};
        if (S_ISLNK(info.st_mode)) {
            std::string target;
            if (++links > kMostLinks || !ReadLink(folders.Top(), name, target) || target.empty() ||
                target.back() == '/')
                return {};
            names.pop_front();
            AddNames(target, names, isAbsolute);
            if (isAbsolute)
                folders.BackToRoot();
            continue;
        }
        if (!S_ISREG(info.st_mode) || !OnlyOwnerWrites(info))
            return {};
        return {Kind::Trusted, folders.Path() + name};
    }
}

} // namespace vandrel::posix
