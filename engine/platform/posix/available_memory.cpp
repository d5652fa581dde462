// How much memory a job may count on, from the kernel's own estimate.

#include "engine/platform/platform.h"

#include <cstdio>
#include <cstring>

namespace vandrel::platform {

std::optional<std::uint64_t> AvailableMemory() noexcept
{
    std::FILE* meminfo = std::fopen("/proc/meminfo", "re");
    if (!meminfo)
        return std::nullopt;
    std::optional<std::uint64_t> available;
    char line[256];
    while (std::fgets(line, sizeof line, meminfo)) {
        unsigned long long kib = 0;
        // "MemAvailable:   23247104 kB": the kernel's estimate of what can be
        // allocated without swapping, page cache that can be dropped included.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            available = static_cast<std::uint64_t>(kib) * 1024;
            break;
        }
    }
    std::fclose(meminfo);
    return available;
}

} // namespace vandrel::platform
