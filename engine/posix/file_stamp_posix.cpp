// Which file a path holds, and whether it changed since.

#include "engine/platform.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vandrel::platform {

std::optional<FileStamp> StampOfFile(const std::string& path) noexcept
{
    // stat() opens nothing, so a FIFO at `path` cannot block it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const auto nanoseconds = [](const timespec& at) {
        return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
    };
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim)};
}

} // namespace vandrel::platform
