#include "engine/tuning/secondary_compression.h"

#include "engine/tuning/data_placement.h"
#include "engine/platform/detached_work.h"
#include "engine/encoder/encoder_options.h"
#include "engine/platform/platform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <lzma.h>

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

std::size_t LzmaBlocksFor(std::uint64_t targetSize) noexcept
{
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(targetSize / 1024 / kNewDataBlock, 4, kMostLzmaBlocks));
}

std::vector<double> LzmaSavings(const std::vector<std::string>& blocks, std::size_t most)
{
    std::vector<double> savings;
    if (blocks.empty() || most == 0)
        return savings;
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 0) != 0)
        return savings;
    // A dictionary that holds every block looked at: a token seen in one
    // block is found in the next, as the encoder's LZMA finds it over a window.
    options.dict_size = static_cast<std::uint32_t>(std::min(most, blocks.size()) * kNewDataBlock);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        return savings;
    std::vector<std::uint8_t> out(2 * kNewDataBlock + 1024);
    const std::size_t step = (blocks.size() + most - 1) / most;
    for (std::size_t i = 0; i < blocks.size(); i += step) {
        const std::string& block = blocks[i];
        stream.next_in = reinterpret_cast<const std::uint8_t*>(block.data());
        stream.avail_in = block.size();
        std::size_t written = 0;
        lzma_ret result = LZMA_OK;
        // Flushed after each block: what it took is its own share.
        do {
            stream.next_out = out.data();
            stream.avail_out = out.size();
            result = lzma_code(&stream, LZMA_SYNC_FLUSH);
            written += out.size() - stream.avail_out;
        } while (result == LZMA_OK);
        if (result != LZMA_STREAM_END) {
            savings.clear();
            break;
        }
        savings.push_back(block.empty() ? 0.0
                                        : 1.0 - static_cast<double>(written) / static_cast<double>(block.size()));
    }
    lzma_end(&stream);
    return savings;
}

bool SecondaryCompressionPays(const std::vector<std::string>& newBlocks, std::size_t mostLzmaBlocks)
{
    if (newBlocks.empty())
        return true;
    const auto worthwhile = [](std::size_t paying, std::size_t all) { return paying * 32 > all; };
    const auto predicted = std::count_if(newBlocks.begin(), newBlocks.end(), [](const std::string& block) {
        return PredictedSaving(block) >= kWorthwhileSaving;
    });
    if (worthwhile(static_cast<std::size_t>(predicted), newBlocks.size()))
        return true;
    // LZMA looks only where the byte counts saw almost nothing compressible:
    // no new text hides among moved, compressed data here, so LZMA's saving
    // over the blocks is its saving on the new data, which the patch mostly
    // is. Below the worthwhile share, the patch without it is at most that
    // much larger; a block that runs on into old data (which the encoder
    // copies) cannot tip the scale alone.
    std::vector<double> measured = LzmaSavings(newBlocks, mostLzmaBlocks);
    if (measured.empty())
        return false;
    // The one block that saves most is left out, so that it cannot.
    if (measured.size() > 1)
        measured.erase(std::max_element(measured.begin(), measured.end()));
    double saving = 0;
    for (const double block : measured)
        saving += block;
    return saving / static_cast<double>(measured.size()) >= kWorthwhileSaving;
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
    std::vector<std::uint64_t> sorted = *places;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> blocks;
    std::uint64_t lookedAtUpTo = 0;
    for (const std::uint64_t at : sorted) {
        // A place near the end takes the block that ends there: a short
        // block looks compressible whatever it holds.
        const std::uint64_t size = target.Size();
        const std::uint64_t from = std::min(at, size > kNewDataBlock ? size - kNewDataBlock : 0);
        // Bytes are looked at once: a block read twice would find itself
        // again, and look compressible to LZMA whatever it holds.
        if (!blocks.empty() && from < lookedAtUpTo)
            continue;
        lookedAtUpTo = from + kNewDataBlock;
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
    const std::size_t lzmaBlocks = LzmaBlocksFor(platform::FileSize(targetPath).value_or(0));
    return {*blocks && !SecondaryCompressionPays(**blocks, lzmaBlocks), false};
}

} // namespace vandrel
