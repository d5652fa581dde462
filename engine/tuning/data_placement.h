#pragma once
// Where a new version keeps the data of the file it came from, estimated from
// pieces of it sampled at even steps: near its old place, moved far, or not
// in the old file at all. The encoder's default source window finds data near
// its old place; only data that moved far needs a larger one.

#include "engine/platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

// How far data may move and still be found in the encoder's default 64 MiB
// source window, with a margin: it indexes the original up to half its window
// ahead of where it reads the target, and keeps about as much behind.
inline constexpr std::uint64_t kDefaultWindowReach = std::uint64_t{16} << 20;

enum class DataPlacement {
    Nearby,    // at most 1 in 100 of the sampled pieces lie only farther away
    MovedFar,  // more than that lie only farther than kDefaultWindowReach away
    Unknown,   // a file could not be read
    Stopped,   // the tick stopped the look
};

// Where the target keeps the original's data, from 256 pieces sampled from
// the target: Nearby covers bytes changed in place, runs inserted or removed,
// data added, cut or new (which no window finds). A piece that occurs both far
// away and nearby may count as far, which errs towards the larger window.
// When the whole original must be searched, `tick` is called every few tens
// of milliseconds so that a window keeps itself painted and may stop the look.
DataPlacement TargetDataPlacement(const std::string& originalPath, const std::string& targetPath,
                                  const platform::WaitTick& tick = {});

// The places in the target of the pieces that TargetDataPlacement's first,
// bounded look samples and finds nowhere near where they were in the
// original: new data, or data moved far. Pieces of one repeated byte are left
// out. nullopt when a file could not be read.
std::optional<std::vector<std::uint64_t>> PiecesNotFound(const std::string& originalPath,
                                                          const std::string& targetPath);

} // namespace vandrel
