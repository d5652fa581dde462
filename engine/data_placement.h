#pragma once
// Where a new version keeps the data of the file it came from, estimated from
// pieces of it sampled at even steps: near its old place, moved far, or not
// in the old file at all. The encoder's default source window finds data near
// its old place; only data that moved far needs a larger one.

#include <cstdint>
#include <optional>
#include <string>

namespace vandrel {

// How far data may move and still be found in the encoder's default 64 MiB
// source window, with a margin: it indexes the original up to half its window
// ahead of where it reads the target, and keeps about as much behind.
inline constexpr std::uint64_t kDefaultWindowReach = std::uint64_t{16} << 20;

// True when at most 1 in 100 of the pieces sampled from the target lie in the
// original only farther than kDefaultWindowReach from their place: bytes
// changed in place, runs inserted or removed, data added, cut or new. Pieces
// that occur farther away and nearby count as nearby. nullopt when either
// file cannot be read.
std::optional<bool> TargetKeepsDataNearby(const std::string& originalPath, const std::string& targetPath);

} // namespace vandrel
