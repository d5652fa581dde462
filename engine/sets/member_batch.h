#pragma once
// Many small members of a set under one job script. A job of its own costs a
// member tens of milliseconds (its script, its interpreter, the encoder
// written out, the trial's own script) where the coding of a few KiB takes a
// few: a set of thousands of small files would spend its time starting
// programs. A batch starts the interpreter once, and the encoder once per
// member, as a stock loop over the files would.
//
// A batch only ever does what the single job does and proves it the same way;
// whatever it cannot vouch for it leaves undone, and the caller runs that
// member through a job of its own, which then tells the user what went wrong.

#include "engine/platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vandrel::sets {

struct BatchMember {
    std::string original;  // an empty file for a member stored whole
    std::string input;     // the target, or the member's patch
    std::string output;    // the patch to make, or the file to rebuild
    // Making: the patch's application header, and the digest its trial must rebuild.
    std::string header = {};
    std::string targetDigest = {};
    // Making: the look at the data, as the single job takes it.
    std::optional<std::uint64_t> sourceWindow = {};
    bool withoutSecondaryCompression = false;
};

// A member whose files are both at most this big goes into a batch: above it
// the coding outweighs a job's start, and the single job's progress and
// early checks are worth having.
inline constexpr std::uint64_t kMostBatchedFileBytes = 4u << 20;
// Members per batch: a stop or a failure costs at most one batch's work, and
// the progress names a new member at least this often.
inline constexpr std::size_t kMostMembersPerBatch = 64;

// The programs a batch runs, and the folder of the run's own that it keeps
// its script and scratch files in (ends in the separator).
struct BatchPrograms {
    std::string encoder;
    std::string trialDecoder;  // making only
    std::string scratch;
};

// True when the member's paths, and the batch's own, can stand in a job
// script exactly (no line break; Windows: the code pages carry them).
bool FitsABatch(const BatchMember& member, const BatchPrograms& programs);

// Runs every member under one job script and says, for each, whether it is
// done. Making: the patch was written and, decoded against its original by
// the trial decoder, rebuilt `targetDigest`. Applying: the decoder ended well
// (the caller checks the rebuilt file's digest, as it does every file it
// writes). A member not done has no output left. nullopt when the tick
// stopped the batch; its outputs are then removed. `tick` gets the index of
// the member being coded (its trial follows later, under the last index).
using BatchTick = std::function<void(platform::RunningProcesses&, std::size_t member)>;
std::optional<std::vector<bool>> RunMemberBatch(bool making, std::span<const BatchMember> members,
                                                const BatchPrograms& programs, const BatchTick& tick);

} // namespace vandrel::sets
