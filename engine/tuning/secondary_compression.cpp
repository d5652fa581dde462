#include "engine/tuning/secondary_compression.h"

#include "engine/tuning/data_placement.h"
#include "engine/platform/detached_work.h"
#include "engine/encoder/encoder_options.h"
#include "engine/platform/platform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace vandrel {
namespace {

// A block's order-0 entropy in bits per byte, with the Miller-Madow
// correction: a short block of random bytes shows fewer different values
// than its source holds, and would otherwise look compressible.
double BitsPerByte(const std::array<std::size_t, 256>& counts, std::size_t total) noexcept
{
    if (total == 0)
        return 0;
    double bits = 0;
    std::size_t seen = 0;
    for (const std::size_t count : counts) {
        if (count == 0)
            continue;
        ++seen;
        const double share = static_cast<double>(count) / static_cast<double>(total);
        bits -= share * std::log2(share);
    }
    bits += static_cast<double>(seen - 1) / (2.0 * static_cast<double>(total) * std::log(2.0));
    return std::min(bits, 8.0);
}

} // namespace

double PredictedSaving(std::string_view block) noexcept
{
    if (block.empty())
        return 0;
    std::array<std::size_t, 256> bytes{};
    std::array<std::size_t, 256> steps{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        const auto byte = static_cast<unsigned char>(block[i]);
        ++bytes[byte];
        if (i > 0)
            ++steps[static_cast<unsigned char>(byte - static_cast<unsigned char>(block[i - 1]))];
    }
    double bits = BitsPerByte(bytes, block.size());
    if (block.size() > 1)
        bits = std::min(bits, BitsPerByte(steps, block.size() - 1));
    return 1.0 - bits / 8.0;
}

bool SecondaryCompressionPays(const std::vector<std::string>& newBlocks) noexcept
{
    if (newBlocks.empty())
        return true;
    const auto paying = std::count_if(newBlocks.begin(), newBlocks.end(), [](const std::string& block) {
        return PredictedSaving(block) >= kWorthwhileSaving;
    });
    return static_cast<std::size_t>(paying) * 32 > newBlocks.size();
}

bool SetsSecondaryCompression(std::string_view arguments) noexcept
{
    return SetsEncoderOption(arguments, 'S');
}

std::optional<std::vector<std::string>> NewDataBlocks(const std::string& originalPath, const std::string& targetPath)
{
    const std::optional<std::vector<std::uint64_t>> places = PiecesNotFound(originalPath, targetPath);
    if (!places)
        return std::nullopt;
    const platform::FileReader target(targetPath);
    if (!target.IsOpen())
        return std::nullopt;
    std::vector<std::string> blocks;
    for (const std::uint64_t at : *places) {
        // A place near the end takes the block that ends there: a short
        // block looks compressible whatever it holds.
        const std::uint64_t size = target.Size();
        const std::uint64_t from = std::min(at, size > kNewDataBlock ? size - kNewDataBlock : 0);
        std::optional<std::string> block = target.ReadAt(from, kNewDataBlock);
        if (!block)
            return std::nullopt;
        blocks.push_back(std::move(*block));
    }
    return blocks;
}

SecondaryCompressionChoice SecondaryCompressionForJob(const std::string& originalPath, const std::string& targetPath,
                                                      const platform::WaitTick& tick)
{
    if (const char* xdelta = std::getenv("XDELTA"); xdelta && SetsSecondaryCompression(xdelta))
        return {};
    // Off this thread, as the look at the data for the source window: a file
    // system that hangs neither freezes the window nor holds up a stop.
    const std::optional<std::optional<std::vector<std::string>>> blocks =
        ReadDetached<std::optional<std::vector<std::string>>>(
            [originalPath, targetPath] { return NewDataBlocks(originalPath, targetPath); }, tick);
    if (!blocks)
        return {false, true};
    return {*blocks && !SecondaryCompressionPays(**blocks), false};
}

} // namespace vandrel
