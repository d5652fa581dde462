// How much memory a job may count on, as the system reports it.

#include "engine/platform/platform.h"

#include <windows.h>

namespace vandrel::platform {

std::optional<std::uint64_t> AvailableMemory() noexcept
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return std::nullopt;
    // The encoder commits its whole source window at once (VirtualAlloc), so
    // what counts is the physical memory free for it, not the address space.
    return static_cast<std::uint64_t>(status.ullAvailPhys);
}

} // namespace vandrel::platform
