#include "engine/tuning/data_placement.h"

#include "engine/platform/platform.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace vandrel {
namespace {

// 256 pieces of 64 bytes: a few milliseconds from the cache (a job has just
// hashed both files), and enough that data moved anywhere shows in its share.
constexpr std::size_t kSamples = 256;
constexpr std::size_t kPiece = 64;
// A piece not found where the last one was is looked for this far around it,
// at most this many times: a few inserted or removed runs are found so.
constexpr std::int64_t kScanRadius = 256 * 1024;
constexpr int kMostScans = 32;
// What is read of the original at a time when it is searched whole.
constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr std::chrono::milliseconds kTickInterval{30};

enum class Whereabouts { Unknown, Nearby, Far };

// The look seen as the job's running work: it reads nothing the progress
// counts, and stops before its next chunk once told to.
class PlacementWork final : public platform::RunningProcesses {
public:
    platform::IoTotals SampleIo() override { return {}; }
    void Stop() noexcept override { m_stopped = true; }
    bool Stopped() const noexcept override { return m_stopped; }

private:
    bool m_stopped = false;
};

struct Piece {
    std::int64_t at = 0;  // its place in the target
    std::string bytes;
    Whereabouts whereabouts = Whereabouts::Unknown;
};

constexpr std::size_t kWord = 8;
// The whole-original pass looks at every 16th place only: a piece is keyed
// on one word for each of the 16 ways its start can fall between two such
// places, so that whichever it is, one of its keys sits on a place looked at.
constexpr std::size_t kStride = 16;
static_assert(kStride + kWord <= kPiece, "every place between two looked at has a word in the piece");

bool IsNearby(std::int64_t displacement) noexcept
{
    return std::abs(displacement) <= static_cast<std::int64_t>(kDefaultWindowReach);
}

std::uint64_t WordAt(const char* bytes) noexcept
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, kWord);
    return word;
}

std::size_t DistinctBytes(const std::string& piece, std::size_t at) noexcept
{
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < kWord; ++i)
        distinct += piece.find(piece[at + i], at) == at + i ? 1 : 0;
    return distinct;
}

// Where in a piece the words it is searched by start: for each remainder of
// the division by kStride, the word with the most different bytes, since a
// word of one repeated byte, such as the zeros that fill much of a disc
// image, would match almost everywhere. Empty when some remainder has only
// such words: the piece holds at most a word of data, about what the encoder
// stores for it anyway, and it is left unsearched like new data.
std::vector<std::size_t> KeyOffsets(const std::string& piece)
{
    std::vector<std::size_t> offsets;
    for (std::size_t remainder = 0; remainder < kStride; ++remainder) {
        std::size_t best = remainder;
        std::size_t bestDistinct = 0;
        for (std::size_t at = remainder; at + kWord <= piece.size(); at += kStride) {
            if (const std::size_t distinct = DistinctBytes(piece, at); distinct > bestDistinct) {
                best = at;
                bestDistinct = distinct;
            }
        }
        if (bestDistinct <= 1)
            return {};
        offsets.push_back(best);
    }
    return offsets;
}

// 1 Mibit: a few thousand keys set about one bit in 250, so that almost every
// place looked at is passed over on one bit test.
constexpr std::size_t kFilterBits = std::size_t{1} << 20;

std::size_t FilterSlot(std::uint64_t word) noexcept
{
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15u) >> 44);
}

// One pass over the whole original for the pieces still unknown: the word at
// every kStride-th byte is checked against a filter of the pieces' key words,
// and a hit is compared in full. A piece is settled by its first occurrence;
// an occurrence far away while a nearby one follows makes it look farther
// than it is, which only errs towards the larger window. The pass ends early
// once `decided` says the pieces settled so far give the answer. Returns
// Unknown when the original could not be read, Stopped when the tick stopped
// the pass, else nothing.
std::optional<DataPlacement> SearchWholeOriginal(const platform::FileReader& original, const std::vector<Piece*>& unknown,
                                                 const std::function<bool()>& decided,
                                                 const platform::WaitTick& tick)
{
    PlacementWork work;
    auto nextTick = std::chrono::steady_clock::time_point::min();
    struct Keyed {
        Piece* piece;
        std::size_t keyAt;
    };
    std::vector<std::pair<Piece*, std::vector<std::size_t>>> keysOf;
    for (Piece* piece : unknown) {
        if (std::vector<std::size_t> offsets = KeyOffsets(piece->bytes); !offsets.empty())
            keysOf.emplace_back(piece, std::move(offsets));
    }
    auto filter = std::make_unique<std::bitset<kFilterBits>>();
    std::unordered_multimap<std::uint64_t, Keyed> byKey;
    const auto rebuild = [&] {
        std::erase_if(keysOf, [](const auto& keyed) { return keyed.first->whereabouts != Whereabouts::Unknown; });
        filter->reset();
        byKey.clear();
        for (const auto& [piece, offsets] : keysOf) {
            for (const std::size_t keyAt : offsets) {
                const std::uint64_t key = WordAt(piece->bytes.data() + keyAt);
                filter->set(FilterSlot(key));
                byKey.emplace(key, Keyed{piece, keyAt});
            }
        }
    };
    rebuild();
    const std::uint64_t size = original.Size();
    static_assert(kChunk % kStride == 0, "each chunk starts on a place looked at");
    // One buffer for the whole pass: a fresh one per chunk would cost a page
    // fault for every page of it wherever freed memory is not reused at once.
    std::vector<char> buffer(kPiece + kChunk + kPiece);
    for (std::uint64_t from = 0; from + kWord <= size && !keysOf.empty(); from += kChunk) {
        if (tick && std::chrono::steady_clock::now() >= nextTick) {
            tick(work);
            if (work.Stopped())
                return DataPlacement::Stopped;
            nextTick = std::chrono::steady_clock::now() + kTickInterval;
        }
        // Key words from `from` on; the buffer reaches a piece beyond on both
        // sides, so that a piece around any of them lies inside it.
        const std::uint64_t start = from >= kPiece ? from - kPiece : 0;
        const std::optional<std::size_t> got =
            original.ReadInto(start, std::span(buffer).first((from - start) + kChunk + kPiece));
        if (!got)
            return DataPlacement::Unknown;
        const std::uint64_t end = start + *got;
        const std::uint64_t lastKey = std::min(from + kChunk, end - kWord + 1);
        bool settled = false;
        for (std::uint64_t keyAt = from; keyAt < lastKey; keyAt += kStride) {
            const std::uint64_t key = WordAt(buffer.data() + (keyAt - start));
            if (!filter->test(FilterSlot(key)))
                continue;
            const auto [first, last] = byKey.equal_range(key);
            for (auto it = first; it != last; ++it) {
                Piece& piece = *it->second.piece;
                if (piece.whereabouts != Whereabouts::Unknown || keyAt < it->second.keyAt)
                    continue;
                const std::uint64_t pieceAt = keyAt - it->second.keyAt;
                if (pieceAt < start || pieceAt + kPiece > end ||
                    std::memcmp(piece.bytes.data(), buffer.data() + (pieceAt - start), kPiece) != 0)
                    continue;
                piece.whereabouts = IsNearby(piece.at - static_cast<std::int64_t>(pieceAt)) ? Whereabouts::Nearby
                                                                                             : Whereabouts::Far;
                settled = true;
            }
        }
        if (settled) {
            if (decided())
                break;
            rebuild();
        }
    }
    return std::nullopt;
}

// The first look: up to 256 pieces sampled at even steps of the target, each
// looked for where the last one was found, in place, shifted by the
// difference in size, and (a few times) around those places. A piece of one
// repeated byte is left out: the encoder codes such a run by itself, wherever
// it is. nullopt when a file could not be read.
std::optional<std::vector<Piece>> SamplePieces(const platform::FileReader& original, const platform::FileReader& target)
{
    std::vector<Piece> pieces;
    if (target.Size() < kPiece || original.Size() < kPiece)
        return pieces;
    const auto originalSize = static_cast<std::int64_t>(original.Size());
    const auto targetSize = static_cast<std::int64_t>(target.Size());
    const std::int64_t count = std::min<std::int64_t>(kSamples, (targetSize - kPiece) / kPiece + 1);
    // How far the last piece found lies behind its place in the target.
    std::int64_t displacement = 0;
    int scans = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t at = count == 1 ? 0 : (targetSize - kPiece) * i / (count - 1);
        std::optional<std::string> bytes = target.ReadAt(static_cast<std::uint64_t>(at), kPiece);
        if (!bytes || bytes->size() != kPiece)
            return std::nullopt;
        if (std::all_of(bytes->begin(), bytes->end(), [&](char c) { return c == bytes->front(); }))
            continue;
        Piece& piece = pieces.emplace_back(Piece{at, std::move(*bytes)});
        const auto sitsAt = [&](std::int64_t from) {
            if (from < 0 || from + std::int64_t{kPiece} > originalSize)
                return false;
            return original.ReadAt(static_cast<std::uint64_t>(from), kPiece) == piece.bytes;
        };
        // Where the last piece was, in place, and where an insertion or
        // removal of the difference in size would have put it.
        std::optional<std::int64_t> found;
        for (const std::int64_t shift : {displacement, std::int64_t{0}, targetSize - originalSize}) {
            if (sitsAt(at - shift)) {
                found = shift;
                break;
            }
        }
        if (!found && scans < kMostScans) {
            ++scans;
            const std::int64_t from = std::max<std::int64_t>(0, at - displacement - kScanRadius);
            const std::int64_t to = std::min(originalSize, at - displacement + kScanRadius + std::int64_t{kPiece});
            if (from < to) {
                const std::optional<std::string> around =
                    original.ReadAt(static_cast<std::uint64_t>(from), static_cast<std::size_t>(to - from));
                if (!around)
                    return std::nullopt;
                if (const std::size_t hit = around->find(piece.bytes); hit != std::string::npos)
                    found = at - (from + static_cast<std::int64_t>(hit));
            }
        }
        if (found) {
            displacement = *found;
            piece.whereabouts = IsNearby(*found) ? Whereabouts::Nearby : Whereabouts::Far;
        }
    }
    return pieces;
}

} // namespace

std::optional<std::vector<std::uint64_t>> PiecesNotFound(const std::string& originalPath,
                                                          const std::string& targetPath)
{
    const platform::FileReader original(originalPath);
    const platform::FileReader target(targetPath);
    if (!original.IsOpen() || !target.IsOpen())
        return std::nullopt;
    const std::optional<std::vector<Piece>> pieces = SamplePieces(original, target);
    if (!pieces)
        return std::nullopt;
    std::vector<std::uint64_t> places;
    for (const Piece& piece : *pieces) {
        if (piece.whereabouts == Whereabouts::Unknown)
            places.push_back(static_cast<std::uint64_t>(piece.at));
    }
    return places;
}

DataPlacement TargetDataPlacement(const std::string& originalPath, const std::string& targetPath,
                                  const platform::WaitTick& tick)
{
    const platform::FileReader original(originalPath);
    const platform::FileReader target(targetPath);
    if (!original.IsOpen() || !target.IsOpen())
        return DataPlacement::Unknown;
    std::optional<std::vector<Piece>> sampled = SamplePieces(original, target);
    if (!sampled)
        return DataPlacement::Unknown;
    std::vector<Piece>& pieces = *sampled;
    if (pieces.empty())
        return DataPlacement::Nearby;
    const auto count =
        static_cast<std::int64_t>(std::min<std::uint64_t>(kSamples, (target.Size() - kPiece) / kPiece + 1));

    const auto far = [&] {
        return std::count_if(pieces.begin(), pieces.end(),
                             [](const Piece& p) { return p.whereabouts == Whereabouts::Far; });
    };
    const auto unknown = [&] {
        return std::count_if(pieces.begin(), pieces.end(),
                             [](const Piece& p) { return p.whereabouts == Whereabouts::Unknown; });
    };
    // Pieces not found nearby may have moved far or be new: only a search of
    // the whole original tells, and it is needed only when enough of them
    // could tip the answer.
    const auto allowed = count / 100;
    const auto decided = [&] { return far() > allowed || far() + unknown() <= allowed; };
    if (!decided()) {
        std::vector<Piece*> lookFor;
        for (Piece& piece : pieces) {
            if (piece.whereabouts == Whereabouts::Unknown)
                lookFor.push_back(&piece);
        }
        if (const auto ended = SearchWholeOriginal(original, lookFor, decided, tick))
            return *ended;
    }
    return far() <= allowed ? DataPlacement::Nearby : DataPlacement::MovedFar;
}

} // namespace vandrel
