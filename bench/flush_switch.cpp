#include "flush_switch.h"

#include <atomic>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vandrel::bench {
namespace {
std::atomic<bool> g_flushing{true};
}

void SetFlushing(bool on) noexcept
{
    g_flushing = on;
}

} // namespace vandrel::bench

// The executable's own definitions come before the C library's for every
// call made in it, the statically linked engine's included.
extern "C" int fsync(int fd)
{
    if (!vandrel::bench::g_flushing)
        return 0;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags)
{
    if (!vandrel::bench::g_flushing)
        return 0;
    return static_cast<int>(::syscall(SYS_sync_file_range, fd, offset, count, flags));
}
