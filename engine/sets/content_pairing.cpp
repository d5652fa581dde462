/*
 * Pairs each target file with an original to build it from. Identical size and digest means Copy,
 * and the same relative path means Patch. Any other target gets evenly spaced fixed-size pieces
 * sampled and hashed. A detached worker then rolls the same hash over every byte of each original
 * and marks which sampled pieces occur in which original. The original holding the most pieces
 * becomes the Patch source if it holds a large enough share. If the wait fails, the result is
 * nullopt.
 */
#include "engine/sets/content_pairing.h"

#include "engine/platform/detached_work.h"
#include "engine/platform/files.h"

#include <algorithm>
#include <bitset>
#include <map>
#include <memory>
#include <unordered_map>

namespace vandrel::sets {
namespace {

// Both hashes wrap modulo 2^64. A rolled hash equals PieceHash of the same bytes only because both
// use this base with the same wrapping.
constexpr std::uint64_t kBase = 0x100000001B3ull;

// A polynomial hash of a piece, and the same hash rolled along a file.
std::uint64_t PieceHash(std::string_view piece)
{
    std::uint64_t hash = 0;
    for (char c : piece)
        hash = hash * kBase + static_cast<unsigned char>(c);
    return hash;
}

// This is kBase raised to kPieceBytes, wrapped. After the hash is multiplied by kBase, the byte
// leaving the window carries this weight, so subtracting it times this power drops it.
std::uint64_t BasePower()
{
    std::uint64_t power = 1;
    for (std::size_t i = 0; i < kPieceBytes; ++i)
        power *= kBase;
    return power;
}

struct SampledPiece {
    std::size_t target;  // index into the targets still to pair
    std::size_t piece;
};

// The pieces of the targets to pair, by hash, with a filter that turns most
// positions of an original away before the map is asked.
struct PieceIndex {
    std::unordered_map<std::uint64_t, std::vector<SampledPiece>> byHash;
    std::bitset<1u << 20> filter;
    std::vector<std::size_t> pieceCount;  // per target still to pair
};

PieceIndex SamplePieces(const std::vector<FolderFile>& targets, const std::vector<std::size_t>& unpaired)
{
    PieceIndex index;
    for (std::size_t t = 0; t < unpaired.size(); ++t) {
        const FolderFile& target = targets[unpaired[t]];
        std::size_t count = 0;
        const platform::FileReader reader(SystemText(target.path));
        // Files shorter than one piece sample nothing, so their pieceCount is zero and they stay
        // unpaired.
        const std::uint64_t pieces = std::min<std::uint64_t>(kMostPieces, target.size / kPieceBytes);
        for (std::uint64_t i = 0; reader.IsOpen() && i < pieces; ++i) {
            // Offsets run evenly from 0 to size - kPieceBytes inclusive. For example, size 1000,
            // 100-byte pieces and 4 pieces give offsets 0, 300, 600 and 900.
            const std::uint64_t offset = pieces < 2 ? 0 : i * (target.size - kPieceBytes) / (pieces - 1);
            const std::optional<std::string> piece = reader.ReadAt(offset, kPieceBytes);
            if (!piece || piece->size() != kPieceBytes)
                continue;
            // A run of one byte value is everywhere; it says nothing about where content came from.
            if (piece->find_first_not_of(piece->front()) == std::string::npos)
                continue;
            const std::uint64_t hash = PieceHash(*piece);
            // count advances only for kept pieces, so piece numbers stay dense and match the bit
            // vectors sized from pieceCount.
            index.byHash[hash].push_back({t, count++});
            // The filter size is a power of two, so the mask keeps the low 20 bits of the hash.
            index.filter.set(hash & (index.filter.size() - 1));
        }
        index.pieceCount.push_back(count);
    }
    return index;
}

void LookInOriginal(const FolderFile& original, std::size_t o, const PieceIndex& index,
                    std::vector<std::vector<std::vector<bool>>>& seen, DetachedWork& work)
{
    const platform::FileReader reader(SystemText(original.path));
    if (!reader.IsOpen())
        return;
    static const std::uint64_t power = BasePower();
    // Because the window starts as zeros, the subtracted byte is zero until a full piece has
    // arrived. The rolled hash then equals PieceHash of the bytes read so far.
    std::string window(kPieceBytes, '\0');  // the last piece, as a ring
    std::uint64_t hash = 0;
    std::uint64_t position = 0;
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t offset = 0; offset < reader.Size() && !work.Stopped();) {
        const std::optional<std::size_t> got = reader.ReadInto(offset, buffer);
        // A failed or empty read ends this original early. Marks already set are kept.
        if (!got || *got == 0)
            return;
        offset += *got;
        work.CountRead(*got);
        for (std::size_t i = 0; i < *got; ++i, ++position) {
            const auto in = static_cast<unsigned char>(buffer[i]);
            char& slot = window[position % kPieceBytes];
            hash = hash * kBase + in - static_cast<unsigned char>(slot) * power;
            slot = static_cast<char>(in);
            // Positions before the first full piece are skipped. The cheap bit test spares most
            // map lookups.
            if (position + 1 < kPieceBytes || !index.filter.test(hash & (index.filter.size() - 1)))
                continue;
            const auto found = index.byHash.find(hash);
            if (found == index.byHash.end())
                continue;
            // Matches are decided by hash alone, and no bytes are compared.
            for (const SampledPiece& piece : found->second)
                seen[piece.target][o][piece.piece] = true;
        }
    }
}

bool SameBaseName(const FolderFile& a, const FolderFile& b)
{
    return a.path.filename() == b.path.filename();
}

} // namespace

std::optional<std::vector<TargetChoice>> ChooseOriginals(const std::vector<FolderFile>& originals,
                                                         const std::vector<FolderFile>& targets,
                                                         const platform::WaitTick& tick)
{
    std::map<std::string, std::size_t> byPath;
    std::map<std::pair<std::uint64_t, std::string>, std::size_t> byContent;
    for (std::size_t o = 0; o < originals.size(); ++o) {
        byPath.emplace(originals[o].relative, o);
        // emplace keeps the first original for a repeated path or content key.
        byContent.emplace(std::pair(originals[o].size, originals[o].digest), o);
    }
    std::vector<TargetChoice> choices(targets.size());
    std::vector<std::size_t> unpaired;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const FolderFile& target = targets[t];
        const auto identical = byContent.find(std::pair(target.size, target.digest));
        const auto samePath = byPath.find(target.relative);
        // A content match wins over a path match for the same target.
        if (identical != byContent.end())
            choices[t] = {TargetMaking::Copy, identical->second};
        else if (samePath != byPath.end())
            choices[t] = {TargetMaking::Patch, samePath->second};
        else
            unpaired.push_back(t);
    }
    if (unpaired.empty() || originals.empty())
        return choices;

    // The index, the marks and a copy of originals are owned by the worker's lambda, so they stay
    // valid even if Await returns before the worker ends.
    const auto index = std::make_shared<PieceIndex>(SamplePieces(targets, unpaired));
    // seen[target][original][piece]
    const auto seen = std::make_shared<std::vector<std::vector<std::vector<bool>>>>();
    for (std::size_t t = 0; t < unpaired.size(); ++t)
        seen->emplace_back(originals.size(), std::vector<bool>(index->pieceCount[t]));
    const auto work = DetachedWork::Create();
    work->Start([index, seen, originals](DetachedWork& running) {
        for (std::size_t o = 0; o < originals.size() && !running.Stopped(); ++o)
            LookInOriginal(originals[o], o, *index, *seen, running);
    });
    // A failed wait drops every choice, including the Copy and path pairings already made.
    if (!work->Await(tick))
        return std::nullopt;

    for (std::size_t t = 0; t < unpaired.size(); ++t) {
        const FolderFile& target = targets[unpaired[t]];
        std::optional<std::size_t> best;
        std::size_t bestHeld = 0;
        for (std::size_t o = 0; o < originals.size(); ++o) {
            // held counts distinct sampled pieces found in this original, not how often they
            // occurred.
            const std::size_t held = static_cast<std::size_t>(std::count((*seen)[t][o].begin(), (*seen)[t][o].end(), true));
            // A tie goes to the original with the target's file name, then to the first by path.
            const bool better = held > bestHeld ||
                                (best && held == bestHeld && SameBaseName(originals[o], target) &&
                                 !SameBaseName(originals[*best], target));
            // Without a name advantage, an equal count keeps the earlier original.
            if (held > 0 && better) {
                best = o;
                bestHeld = held;
            }
        }
        const std::size_t pieces = index->pieceCount[t];
        // The best original must hold at least 1/kEnoughShareDivisor of the pieces. With 20 pieces
        // and a divisor of 4, 5 found pieces suffice. Otherwise the choice stays default.
        if (best && pieces > 0 && bestHeld * kEnoughShareDivisor >= pieces)
            choices[unpaired[t]] = {TargetMaking::Patch, *best};
    }
    return choices;
}

} // namespace vandrel::sets
