#pragma once
// Secondary compression (the encoder's -S). The built-in encoder compresses
// every patch's sections with LZMA unless told `-S none`. Where the target's
// new data is already compressed (video, audio codecs, packed archives) LZMA
// shrinks nothing and makes the patch slower to make, and many patchers cannot
// decode it at all; so it is turned off where it is predicted not to pay.

#include "engine/platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The bytes looked at from each sampled place of new data: 256 such blocks
// read at most 1 MiB.
inline constexpr std::size_t kNewDataBlock = 4096;
// A block on which LZMA is predicted to save at least this share of its
// bytes is worth compressing (measured in docs/secondary-compression.md).
inline constexpr double kWorthwhileSaving = 0.02;

// The share of a block's bytes LZMA is predicted to save, 0 to 1: the lower
// of the order-0 entropies of its bytes and of the steps between neighbouring
// bytes (which shows smooth pictures and sound), each corrected for the
// shortness of the block, against the 8 bits a byte takes stored as it is.
double PredictedSaving(std::string_view block) noexcept;

// The share of each block's bytes that LZMA itself saves, at a fast preset,
// the blocks compressed one after the other in one stream: data made of
// short tokens repeated across the new data (which no byte count shows)
// shrinks once its tokens have been seen. Looks at most `most` of them,
// spread evenly; empty when LZMA cannot be set up.
inline constexpr std::size_t kMostLzmaBlocks = 32;
std::vector<double> LzmaSavings(const std::vector<std::string>& blocks, std::size_t most = kMostLzmaBlocks);

// How many blocks LZMA looks at for a target of `targetSize` bytes: about
// 1/1024 of it, at least 4 and at most kMostLzmaBlocks. LZMA at its fastest
// reads incompressible data about ten times slower than the encoder makes a
// patch without it: that share then takes about 1 % of the make.
std::size_t LzmaBlocksFor(std::uint64_t targetSize) noexcept;

// True when LZMA pays on the target's new data, sampled as `newBlocks`: more
// than 1 in 32 of them are predicted by their entropy to shrink by a
// worthwhile share (a few may not be new data: a block that runs from new
// data on into old data, which the encoder copies); or, where the entropy
// finds too few, LZMA itself saves a worthwhile share over them on average
// (short tokens repeated across the data, or bytes told by their
// neighbours, which no byte count shows). No blocks, or a target whose new
// data cannot be told: it pays, as the encoder assumes.
bool SecondaryCompressionPays(const std::vector<std::string>& newBlocks, std::size_t mostLzmaBlocks = kMostLzmaBlocks);

// True when the encoder, reading `arguments` (the XDELTA environment
// variable), sets -S itself.
bool SetsSecondaryCompression(std::string_view arguments) noexcept;

// Reads the blocks of the target's new data: a block from each place of
// PiecesNotFound (the last kNewDataBlock bytes for a place nearer the end). nullopt when a file could not
// be read.
std::optional<std::vector<std::string>> NewDataBlocks(const std::string& originalPath, const std::string& targetPath);

// Whether a make-patch job from `originalPath` to `targetPath` gives the
// encoder `-S none`: not when XDELTA sets -S (the user's choice stands), nor
// when the files cannot be read (the encoder then reports it); otherwise
// when LZMA does not pay on the new data. The blocks are read on a thread of
// their own while `tick` is called, which may stop the look.
struct SecondaryCompressionChoice {
    bool withoutSecondaryCompression = false;
    bool stopped = false;
};
SecondaryCompressionChoice SecondaryCompressionForJob(const std::string& originalPath, const std::string& targetPath,
                                                      const platform::WaitTick& tick = {});

} // namespace vandrel
