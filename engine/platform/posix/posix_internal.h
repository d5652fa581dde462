#pragma once
// What the POSIX side of the platform layer shares between its files: an
// owned descriptor, and the reach of the work folder held open.

#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace vandrel::platform::detail {

inline std::string WithSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The name of a file beside an output, inside its folder.
inline std::string NameInFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

// Where `path` is reached: a file directly inside the held work folder through
// the folder's descriptor, anything else as it stands.
std::pair<int, std::string> Locate(const std::string& path);

// openat() of Locate's answer, retried when interrupted.
int OpenLocated(const std::string& path, int flags, mode_t mode = 0);

// Writes all of `size` bytes; false (errno set) on failure.
inline bool WriteAll(int fd, const void* data, std::size_t size)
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

// The same at `offset`, whatever the descriptor's own position.
inline bool WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset)
{
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        offset += static_cast<std::uint64_t>(written);
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace vandrel::platform::detail
