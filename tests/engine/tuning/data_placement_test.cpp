// Where a new version keeps the original's data, from pieces sampled in both
// files: near its old place the default window finds it; moved far, it needs
// a larger one.

#include "engine/tuning/data_placement.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace vandrel {
namespace {

std::string WithBytesChangedEvery(std::string bytes, std::size_t step)
{
    for (std::size_t at = step / 2; at < bytes.size(); at += step)
        bytes[at] = static_cast<char>(~bytes[at]);
    return bytes;
}

// `run` new bytes inserted before each of `places` evenly spread places.
std::string WithRunsInserted(const std::string& bytes, std::size_t places, std::size_t run)
{
    std::string result;
    std::size_t from = 0;
    for (std::size_t i = 1; i <= places; ++i) {
        const std::size_t to = bytes.size() * i / (places + 1);
        result += bytes.substr(from, to - from) + test::DistinctBytes(run, 1000 + i);
        from = to;
    }
    return result + bytes.substr(from);
}

struct PlacementCase {
    const char* what;
    std::function<std::string(const std::string&)> targetOf;
    DataPlacement placement;
};

std::ostream& operator<<(std::ostream& out, const PlacementCase& c) { return out << c.what; }

// 40 MiB: more than twice the distance the default window reaches.
class TargetPlacement : public ::testing::TestWithParam<PlacementCase> {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new test::TempDir;
        s_original = new std::string(test::DistinctBytes(40 << 20, 7));
        test::WriteFile(*s_dir / "old.iso", *s_original);
    }
    static void TearDownTestSuite()
    {
        delete s_original;
        delete s_dir;
    }
    static inline test::TempDir* s_dir = nullptr;
    static inline std::string* s_original = nullptr;
};

TEST_P(TargetPlacement, IsReadFromSampledPieces)
{
    const PlacementCase& c = GetParam();
    test::WriteFile(*s_dir / "new.iso", c.targetOf(*s_original));
    EXPECT_EQ(TargetDataPlacement(*s_dir / "old.iso", *s_dir / "new.iso"), c.placement);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetPlacement,
    ::testing::Values(
        PlacementCase{"the same file", [](const std::string& o) { return o; }, DataPlacement::Nearby},
        PlacementCase{"two bytes changed in place", [](const std::string& o) { return WithBytesChangedEvery(o, 20 << 20); },
                      DataPlacement::Nearby},
        PlacementCase{"data added at the end", [](const std::string& o) { return o + test::DistinctBytes(1 << 20, 5); }, DataPlacement::Nearby},
        PlacementCase{"the end cut off", [](const std::string& o) { return o.substr(0, o.size() / 3); }, DataPlacement::Nearby},
        PlacementCase{"an empty target: nothing to find", [](const std::string&) { return std::string(); }, DataPlacement::Nearby},
        PlacementCase{"one byte inserted at the start", [](const std::string& o) { return "x" + o; }, DataPlacement::Nearby},
        PlacementCase{"one byte taken from the start", [](const std::string& o) { return o.substr(1); }, DataPlacement::Nearby},
        PlacementCase{"runs of 4 KiB inserted in four places", [](const std::string& o) { return WithRunsInserted(o, 4, 4096); },
                      DataPlacement::Nearby},
        PlacementCase{"runs of 100 KiB inserted in eight places",
                      [](const std::string& o) { return WithRunsInserted(o, 8, 100 << 10); }, DataPlacement::Nearby},
        PlacementCase{"1 MiB inserted at the start", [](const std::string& o) { return test::DistinctBytes(1 << 20, 9) + o; },
                      DataPlacement::Nearby},
        PlacementCase{"20 MiB inserted at the start: everything moved far",
                      [](const std::string& o) { return test::DistinctBytes(20 << 20, 9) + o; }, DataPlacement::MovedFar},
        PlacementCase{"20 MiB taken from the start", [](const std::string& o) { return o.substr(20 << 20); }, DataPlacement::MovedFar},
        PlacementCase{"the halves swapped",
                      [](const std::string& o) { return o.substr(o.size() / 2) + o.substr(0, o.size() / 2); }, DataPlacement::MovedFar},
        // About 3 in 100 pieces far: past the 1 in 100 the default window
        // may miss, well short of a share that is obvious.
        PlacementCase{"a thirtieth of the file moved to its end",
                      [](const std::string& o) {
                          const std::size_t tenth = o.size() / 10;
                          const std::size_t moved = o.size() / 30;
                          return o.substr(0, tenth) + o.substr(tenth + moved) + o.substr(tenth, moved);
                      },
                      DataPlacement::MovedFar},
        PlacementCase{"a tenth of the file moved to its end",
                      [](const std::string& o) {
                          const std::size_t tenth = o.size() / 10;
                          return o.substr(0, tenth) + o.substr(2 * tenth) + o.substr(tenth, tenth);
                      },
                      DataPlacement::MovedFar},
        PlacementCase{"1 MiB inserted in three places", [](const std::string& o) { return WithRunsInserted(o, 3, 1 << 20); },
                      DataPlacement::Nearby},
        // New data needs no window: the encoder stores it whatever it has.
        PlacementCase{"nothing of the original", [](const std::string& o) { return test::DistinctBytes(o.size(), 11); },
                      DataPlacement::Nearby}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return "Case" + std::to_string(info.index); });

// Files padded with zeros to the end of their extents, as on a disc image:
// pieces that start or end in the padding are still told apart by their data.
TEST(TargetPlacementOfPaddedFiles, FollowsTheFilesNotThePadding)
{
    test::TempDir dir;
    std::string image;
    for (std::uint32_t file = 0; file < 640; ++file)
        image += test::DistinctBytes(40 << 10, 100 + file) + std::string(24 << 10, '\0');
    const std::string half1 = image.substr(0, image.size() / 2);
    const std::string half2 = image.substr(image.size() / 2);
    test::WriteFile(dir / "old.iso", image);
    test::WriteFile(dir / "swapped.iso", half2 + half1);
    test::WriteFile(dir / "grown.iso", half1 + test::DistinctBytes(1 << 20, 5) + half2);
    EXPECT_EQ(TargetDataPlacement(dir / "old.iso", dir / "swapped.iso"), DataPlacement::MovedFar);
    EXPECT_EQ(TargetDataPlacement(dir / "old.iso", dir / "grown.iso"), DataPlacement::Nearby);
}

// A target of one 64-byte piece is searched for in the whole original, which
// looks at every 16th place only: the piece is found wherever it starts
// between two of them, as data moved far or in place; data of one word in a
// piece of padding is left to the encoder, like new data.
TEST_F(TargetPlacement, OnePieceIsFoundAtEveryPlace)
{
    const std::string& o = *s_original;
    const auto placementOf = [&](const std::string& piece) {
        test::WriteFile(*s_dir / "piece.bin", piece);
        return TargetDataPlacement(*s_dir / "old.iso", *s_dir / "piece.bin");
    };
    for (std::size_t shift = 0; shift < 17; ++shift) {
        SCOPED_TRACE("piece " + std::to_string(shift) + " bytes past a round place");
        EXPECT_EQ(placementOf(o.substr((17 << 20) + shift, 64)), DataPlacement::MovedFar);
        EXPECT_EQ(placementOf(o.substr((20 << 10) + shift, 64)), DataPlacement::Nearby);
    }
    EXPECT_EQ(placementOf(test::DistinctBytes(64, 12)), DataPlacement::Nearby) << "nowhere in the original";

    test::TempDir dir;
    const std::string word = test::DistinctBytes(8, 13);
    const std::string padded = std::string(56, '\0') + word;
    test::WriteFile(dir / "old.iso", test::DistinctBytes(17 << 20, 14) + padded + std::string(1 << 20, '\0'));
    test::WriteFile(dir / "new.iso", padded);
    EXPECT_EQ(TargetDataPlacement(dir / "old.iso", dir / "new.iso"), DataPlacement::Nearby);
}

// The whole-original pass reads each chunk with a piece's length of the one
// before: a piece that starts just before a chunk and is keyed on a word in
// it is found only there. Its first 40 bytes are zeros, so that its only key
// on a place the pass looks at is the word at offset 40, the chunk's first.
TEST(TargetPlacementAcrossChunks, PieceStartingBeforeAChunkIsFoundFromTheChunk)
{
    test::TempDir dir;
    const std::string piece = std::string(40, '\0') + test::DistinctBytes(24, 15);
    const std::size_t pieceAt = (std::size_t{17} << 20) - 40;
    test::WriteFile(dir / "old.iso", test::DistinctBytes(pieceAt, 16) + piece + test::DistinctBytes(1 << 20, 17));
    test::WriteFile(dir / "new.iso", piece);
    EXPECT_EQ(TargetDataPlacement(dir / "old.iso", dir / "new.iso"), DataPlacement::MovedFar);
}

TEST(TargetPlacementOfUnreadableFiles, IsUnknown)
{
    test::TempDir dir;
    test::WriteFile(dir / "old.iso", test::RandomBytes(1 << 16, 1));
    EXPECT_EQ(TargetDataPlacement(dir / "old.iso", dir / "missing.iso"), DataPlacement::Unknown);
    EXPECT_EQ(TargetDataPlacement(dir / "missing.iso", dir / "old.iso"), DataPlacement::Unknown);
    EXPECT_EQ(TargetDataPlacement(dir.path(), dir / "old.iso"), DataPlacement::Unknown) << "a folder is no file";
}

// The whole-original pass keeps the window painted and can be stopped; the
// look that needs no pass calls nothing.
TEST_F(TargetPlacement, SearchOfTheWholeOriginalTicksAndStops)
{
    const std::string& o = *s_original;
    const std::size_t tenth = o.size() / 10;
    test::WriteFile(*s_dir / "moved.iso", o.substr(0, tenth) + o.substr(2 * tenth) + o.substr(tenth, tenth));
    test::WriteFile(*s_dir / "same.iso", o);

    int ticks = 0;
    const auto counting = [&](platform::RunningProcesses& work) {
        ++ticks;
        EXPECT_EQ(work.SampleIo(), platform::IoTotals{}) << "the look adds nothing to the job's progress";
    };
    EXPECT_EQ(TargetDataPlacement(*s_dir / "old.iso", *s_dir / "moved.iso", counting), DataPlacement::MovedFar);
    EXPECT_GE(ticks, 1);
    ticks = 0;
    EXPECT_EQ(TargetDataPlacement(*s_dir / "old.iso", *s_dir / "same.iso", counting), DataPlacement::Nearby);
    EXPECT_EQ(ticks, 0);

    const auto stopping = [](platform::RunningProcesses& work) { work.Stop(); };
    EXPECT_EQ(TargetDataPlacement(*s_dir / "old.iso", *s_dir / "moved.iso", stopping), DataPlacement::Stopped);
}

} // namespace
} // namespace vandrel
