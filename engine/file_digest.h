#pragma once
// BLAKE3-256 digests of whole files, the digests upstream xdelta3's armor
// records in a patch's application header.

#include "engine/platform.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vandrel {

using Digest = std::array<unsigned char, 32>;

// The digest of bytes held in memory.
Digest Blake3Of(std::span<const unsigned char> bytes);

// 64 lower-case hex digits, as the header carries them.
std::string DigestHex(const Digest& digest);

// Hashes the files, each on a thread of its own so that two files on two
// cores take the time of the larger, while the calling thread calls `tick`
// every few tens of milliseconds (a window keeps itself painted and may stop
// the work through it). What the tick samples is `base` plus the bytes hashed
// so far, so that the hashing counts in the job's one percentage.
// Returns nullopt when the tick stopped the work; otherwise one entry per
// file, nullopt for a file that could not be read to its end.
std::optional<std::vector<std::optional<std::string>>> HashFiles(std::span<const std::string> paths,
                                                                 const platform::WaitTick& tick,
                                                                 platform::IoTotals base = {});

} // namespace vandrel
