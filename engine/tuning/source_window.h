#pragma once
// The encoder's source window (-B) for a make-patch job. xdelta3 looks for the
// original's data only inside this window, 64 MiB unless told otherwise, and
// stores whatever moved farther than about half of it again, whole. A window
// as large as the original finds data that moved anywhere in it, at the price
// of holding the original in memory while the patch is made.

#include "engine/platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// What xdelta3 3.0.11 uses without -B.
inline constexpr std::uint64_t kDefaultSourceWindow = 64 * kMiB;
// The largest -B xdelta3 3.0.11 accepts (docs/source-window.md): it refuses
// anything above 2 GiB with "-B: maximum value: 2147483648".
inline constexpr std::uint64_t kLargestSourceWindow = std::uint64_t{1} << 31;

// The encoder's measured peak memory while making a patch with a source
// window of `window` bytes (a power of two): the window itself, which it
// allocates whole, plus its match tables and buffers.
std::uint64_t EncoderPeakMemory(std::uint64_t window) noexcept;

// True when the encoder, reading `arguments` (the text of the XDELTA
// environment variable) the way it reads its own command line, sets -B.
bool SetsSourceWindow(std::string_view arguments) noexcept;

// The -B to add for an original of `originalSize` bytes: the smallest power of
// two that holds the whole original, at most the encoder's largest, and halved
// until the encoder's peak stays under half of `availableMemory`. nullopt, so
// that the encoder keeps its own default, when that choice is no larger than
// the default, when the memory available is unknown, or when `xdeltaVariable`
// (the XDELTA environment variable, nullopt when unset) already sets -B.
std::optional<std::uint64_t> SourceWindowFor(std::uint64_t originalSize,
                                             std::optional<std::uint64_t> availableMemory,
                                             std::optional<std::string_view> xdeltaVariable) noexcept;

// The -B for making a patch from `originalPath` to `targetPath` with this
// system's figures as the job starts: SourceWindowFor with the original's
// size, the memory available now and XDELTA; none when the target keeps the
// original's data nearby (TargetDataPlacement, which `tick` may stop).
struct SourceWindowChoice {
    std::optional<std::uint64_t> window;
    bool stopped = false;
};
SourceWindowChoice SourceWindowForJob(const std::string& originalPath, const std::string& targetPath,
                                      const platform::WaitTick& tick = {});

} // namespace vandrel
