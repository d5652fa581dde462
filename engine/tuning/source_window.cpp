#include "engine/tuning/source_window.h"

#include "engine/tuning/data_placement.h"
#include "engine/platform/detached_work.h"
#include "engine/encoder/encoder_options.h"
#include "engine/platform/platform.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>

namespace vandrel {
namespace {

// The look reads both files on a thread of its own, which a stop lets go of
// at once (see DetachedWork): a file system that hangs neither freezes the
// window nor holds up the stop.
DataPlacement LookOffThisThread(const std::string& originalPath, const std::string& targetPath,
                                const platform::WaitTick& tick)
{
    const std::shared_ptr<DetachedWork> work = DetachedWork::Create();
    const auto placement = std::make_shared<DataPlacement>(DataPlacement::Unknown);
    work->Start([placement, originalPath, targetPath](DetachedWork& self) {
        *placement = TargetDataPlacement(originalPath, targetPath, [&self](platform::RunningProcesses& look) {
            if (self.Stopped())
                look.Stop();
        });
    });
    if (!work->Await(tick))
        return DataPlacement::Stopped;
    return *placement;
}

} // namespace

std::uint64_t EncoderPeakMemory(std::uint64_t window) noexcept
{
    // Measured with /usr/bin/time -v on xdelta3 3.0.11 (docs/source-window.md):
    // the window itself, which Windows commits whole and Linux fills as far
    // as the original reaches, its checksum table of half its size, filled
    // at once, and 68 MiB that do not grow with it (target window, its own
    // tables, output buffers). 64 MiB: 164 MiB; 512 MiB: 836 MiB.
    return window + window / 2 + 68 * kMiB;
}

bool SetsSourceWindow(std::string_view arguments) noexcept
{
    return SetsEncoderOption(arguments, 'B');
}

std::optional<std::uint64_t> SourceWindowFor(std::uint64_t originalSize,
                                             std::optional<std::uint64_t> availableMemory,
                                             std::optional<std::string_view> xdeltaVariable) noexcept
{
    // The user's own -B wins: the variable's words come first, and a second -B
    // from us would override it.
    if (xdeltaVariable && SetsSourceWindow(*xdeltaVariable))
        return std::nullopt;
    if (!availableMemory || originalSize <= kDefaultSourceWindow)
        return std::nullopt;
    // The encoder rounds -B up to a power of two and allocates all of it.
    std::uint64_t window = std::bit_ceil(std::min(originalSize, kLargestSourceWindow));
    const std::uint64_t budget = *availableMemory / 2;
    while (window > kDefaultSourceWindow && EncoderPeakMemory(window) > budget)
        window /= 2;
    if (window <= kDefaultSourceWindow)
        return std::nullopt;
    return window;
}

SourceWindowChoice SourceWindowForJob(const std::string& originalPath, const std::string& targetPath,
                                      const platform::WaitTick& tick)
{
    const std::optional<std::uint64_t> size = platform::FileSize(originalPath);
    if (!size)
        return {};
    const char* xdelta = std::getenv("XDELTA");
    const std::optional<std::uint64_t> window = SourceWindowFor(
        *size, platform::AvailableMemory(), xdelta ? std::optional<std::string_view>(xdelta) : std::nullopt);
    if (!window)
        return {};
    // A larger window costs time even where it finds nothing more (twice the
    // default's at 256 MiB of data that stayed in place): it is only worth it
    // when the target may hold data that moved farther than the default reaches.
    switch (LookOffThisThread(originalPath, targetPath, tick)) {
    case DataPlacement::Nearby:
        return {};
    case DataPlacement::Stopped:
        return {std::nullopt, true};
    case DataPlacement::MovedFar:
    case DataPlacement::Unknown:
        break;
    }
    return {window, false};
}

} // namespace vandrel
