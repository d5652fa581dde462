#include "flush_switch.h"

#include <atomic>
#include <cstdlib>
#include <string_view>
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

// VANDREL_BENCH_NO_WRITE_BACK=1 leaves out the early write-back for a whole
// run, to see how much of the flush's cost it saves.
extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags)
{
    static const bool noWriteBack = [] {
        const char* value = std::getenv("VANDREL_BENCH_NO_WRITE_BACK");
        return value != nullptr && std::string_view(value) == "1";
    }();
    if (!vandrel::bench::g_flushing || noWriteBack)
        return 0;
    return static_cast<int>(::syscall(SYS_sync_file_range, fd, offset, count, flags));
}
