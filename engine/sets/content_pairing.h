#pragma once
// Which original each target of a set is made from. Never by position in a
// list: a target with the same relative path as an original is paired with
// it; a target identical to an original (size and digest) is a copy of it;
// any other target is paired with the original that holds most of its
// content, found by sampling pieces of the target and looking for them in
// every original; a target that no original holds enough of is stored whole.

#include "engine/platform/platform.h"
#include "engine/sets/folder_files.h"
#include "engine/sets/set_manifest.h"

#include <optional>
#include <vector>

namespace vandrel::sets {

struct TargetChoice {
    TargetMaking making = TargetMaking::Whole;
    std::size_t original = 0;  // Patch, Copy: index into the originals

    friend bool operator==(const TargetChoice&, const TargetChoice&) = default;
};

// The share of a target's sampled pieces an original must hold for the
// target to be made from it, as a fraction 1/kEnoughShareDivisor.
inline constexpr std::size_t kEnoughShareDivisor = 8;
// How long a sampled piece is, and how many pieces a target gives at most.
inline constexpr std::size_t kPieceBytes = 32;
inline constexpr std::size_t kMostPieces = 256;

// Both lists carry their digests. One choice per target, in order; nullopt
// when `tick` stopped the look at the originals' content. The originals are
// read only when some target is paired by neither path nor digest.
std::optional<std::vector<TargetChoice>> ChooseOriginals(const std::vector<FolderFile>& originals,
                                                         const std::vector<FolderFile>& targets,
                                                         const platform::WaitTick& tick);

} // namespace vandrel::sets
