// The choice of the encoder's source window (-B) for make-patch: the original's
// size, the memory available as the job starts and the XDELTA variable.

#include "engine/platform/platform.h"
#include "engine/tuning/source_window.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace vandrel {
namespace {

// Windows in these tables are powers of two, so GiB and kMiB multiples give exact expected values.
constexpr std::uint64_t GiB = 1024 * kMiB;

// A nullopt window means no -B is chosen and the encoder's default stands; a nullopt available
// means no memory figure is known, and a nullopt xdelta means the variable is unset.
struct WindowCase {
    const char* what;
    std::uint64_t originalSize;
    std::optional<std::uint64_t> available;
    std::optional<std::string> xdelta;
    std::optional<std::uint64_t> window;
};

std::ostream& operator<<(std::ostream& out, const WindowCase& c) { return out << c.what; }

class SourceWindow : public ::testing::TestWithParam<WindowCase> {};

// Every row that expects a window must also give a memory figure, since the check below reads
// *c.available whenever c.window is set.
TEST_P(SourceWindow, FollowsTheOriginalWithinHalfTheAvailableMemory)
{
    const WindowCase& c = GetParam();
    // The view points into the row's own string, which outlives the call.
    const std::optional<std::string_view> xdelta =
        c.xdelta ? std::optional<std::string_view>(*c.xdelta) : std::nullopt;
    EXPECT_EQ(SourceWindowFor(c.originalSize, c.available, xdelta), c.window);
    if (c.window) {
        EXPECT_LE(EncoderPeakMemory(*c.window), *c.available / 2);
        EXPECT_GT(*c.window, kDefaultSourceWindow);
    }
}

// Half of this is 32 GiB, far above the largest window's measured peak of about 3.1 GiB, so memory
// never limits these rows.
const std::uint64_t kPlenty = 64 * GiB;

// Worked cases: 700,000,000 bytes lies between 512 MiB and 1 GiB and rounds up to 1 GiB. With 1
// GiB free, half is 512 MiB: a 256 MiB window peaks near 452 MiB and fits, but 512 MiB peaks near
// 836 MiB and does not. With 3 GiB free, half is 1.5 GiB, which holds 512 MiB's peak but not 1
// GiB's, near 1.6 GiB. The "- 2" leaves half the memory exactly one byte below the 1 GiB peak.
INSTANTIATE_TEST_SUITE_P(
    Table, SourceWindow,
    ::testing::Values(
        WindowCase{"empty original: the default", 0, kPlenty, std::nullopt, std::nullopt},
        WindowCase{"1 KiB: the default", 1024, kPlenty, std::nullopt, std::nullopt},
        WindowCase{"exactly the default window", 64 * kMiB, kPlenty, std::nullopt, std::nullopt},
        WindowCase{"one byte more than the default", 64 * kMiB + 1, kPlenty, std::nullopt, 128 * kMiB},
        WindowCase{"700 MB image: the next power of two", 700'000'000, kPlenty, std::nullopt, GiB},
        WindowCase{"exactly 1 GiB", GiB, kPlenty, std::nullopt, GiB},
        WindowCase{"2 GiB: the encoder's largest", 2 * GiB, kPlenty, std::nullopt, 2 * GiB},
        WindowCase{"4.7 GB DVD image: capped at the largest", 4'700'000'000, kPlenty, std::nullopt, 2 * GiB},
        WindowCase{"largest file size: capped", ~std::uint64_t{0}, kPlenty, std::nullopt, 2 * GiB},
        // Half of the memory available must hold the encoder's peak.
        WindowCase{"1 GiB original, just enough memory: whole", GiB, 2 * EncoderPeakMemory(GiB), std::nullopt, GiB},
        WindowCase{"1 GiB original, a byte short: halved", GiB, 2 * EncoderPeakMemory(GiB) - 2, std::nullopt,
                   512 * kMiB},
        WindowCase{"1 GiB original, 1 GiB free: a quarter", GiB, GiB, std::nullopt, 256 * kMiB},
        WindowCase{"4 GiB original, 3 GiB free: 512 MiB", 4 * GiB, 3 * GiB, std::nullopt, 512 * kMiB},
        WindowCase{"4 GiB original, 8 GiB free: the largest", 4 * GiB, 8 * GiB, std::nullopt, 2 * GiB},
        WindowCase{"memory for no more than the default", GiB, 2 * EncoderPeakMemory(64 * kMiB), std::nullopt,
                   std::nullopt},
        WindowCase{"almost no memory free", GiB, 100 * kMiB, std::nullopt, std::nullopt},
        WindowCase{"no memory figure: the default", GiB, std::nullopt, std::nullopt, std::nullopt},
        // XDELTA adds its words before ours; its own -B stands.
        WindowCase{"XDELTA without -B", GiB, kPlenty, "-9 -v", GiB},
        WindowCase{"XDELTA empty", GiB, kPlenty, "", GiB},
        WindowCase{"XDELTA -B and a separate value", GiB, kPlenty, "-B 8388608", std::nullopt},
        WindowCase{"XDELTA -B with its value joined", GiB, kPlenty, "-B536870912", std::nullopt},
        WindowCase{"XDELTA -B=value", GiB, kPlenty, "-B=536870912", std::nullopt},
        WindowCase{"XDELTA -B among grouped flags", GiB, kPlenty, "-9B 536870912", std::nullopt},
        WindowCase{"XDELTA -B after other options", GiB, kPlenty, "  -v  -I 0 -B 536870912", std::nullopt},
        WindowCase{"XDELTA -B after a command name", GiB, kPlenty, "encode -B 536870912", std::nullopt},
        WindowCase{"XDELTA -B with plenty of memory, small original", 1024, kPlenty, "-B 536870912",
                   std::nullopt},
        WindowCase{"XDELTA: -B only as the value of -s", GiB, kPlenty, "-s-B", GiB},
        WindowCase{"XDELTA: -S takes no value that starts with -", GiB, kPlenty, "-S -B 8388608", std::nullopt},
        WindowCase{"XDELTA: -s takes the next word", GiB, kPlenty, "-s B", GiB},
        WindowCase{"XDELTA: a word named B", GiB, kPlenty, "B", GiB},
        WindowCase{"XDELTA: -B after the options ended", GiB, kPlenty, "file -B 8388608", GiB}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return "Case" + std::to_string(info.index); });

// Inverts one byte every `step` bytes, starting at step / 2, and keeps the size. For 72 MiB with a
// 32 MiB step, it changes only the bytes at 16 MiB and 48 MiB.
std::string WithBytesChangedEvery(std::string bytes, std::size_t step)
{
    for (std::size_t at = step / 2; at < bytes.size(); at += step)
        bytes[at] = static_cast<char>(~bytes[at]);
    return bytes;
}

// A job's choice: an original larger than the default window gets a larger
// one when its data may have moved far, and keeps the default otherwise.
TEST(SourceWindowForJob, KeepsTheDefaultWhereTheDataStayedNearby)
{
    test::TempDir dir;
    // Clears the variable so that a -B set in the test's environment cannot suppress the window.
    const test::ScopedEnv noXdelta("XDELTA", std::nullopt);
    // 72 MiB is just over the 64 MiB default, so with plenty of memory a job may choose 128 MiB.
    const std::string original = test::DistinctBytes(72 << 20, 3);
    test::WriteFile(dir / "old.iso", original);
    test::WriteFile(dir / "in-place.iso", WithBytesChangedEvery(original, 32 << 20));
    test::WriteFile(dir / "moved.iso", test::DistinctBytes(20 << 20, 4) + original);

    EXPECT_EQ(SourceWindowForJob(dir / "old.iso", dir / "in-place.iso").window, std::nullopt);
    // Inserting 20 MiB at the start shifts every byte by 20 MiB. The job should then pick exactly
    // what SourceWindowFor gives for the same size and memory.
    EXPECT_EQ(SourceWindowForJob(dir / "old.iso", dir / "moved.iso").window,
              SourceWindowFor(original.size(), platform::AvailableMemory(), std::nullopt));
    // An unreadable original falls back to the default rather than failing.
    EXPECT_EQ(SourceWindowForJob(dir / "missing.iso", dir / "moved.iso").window, std::nullopt);
}

TEST(AvailableMemory, IsTheKernelsEstimateAndNoMoreThanTheMachineHas)
{
    std::uint64_t totalKiB = 0;
    std::ifstream meminfo("/proc/meminfo");
    // Reads whitespace-separated words until "MemTotal:"; the next word is the machine's total in
    // KiB.
    for (std::string key; meminfo >> key;) {
        if (key == "MemTotal:") {
            meminfo >> totalKiB;
            break;
        }
    }
    ASSERT_GT(totalKiB, 0u);
    const std::optional<std::uint64_t> available = platform::AvailableMemory();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
    // Multiplying by 1024 turns the KiB figure into bytes, the unit AvailableMemory reports in.
    EXPECT_LE(*available, totalKiB * 1024);
    EXPECT_EQ(*available % 1024, 0u) << "the kernel counts in KiB";
}

// The model against the encoder's measured peaks (docs/source-window.md):
// within 1 per cent, and never below what was measured by more than that.
TEST(EncoderPeakMemory, MatchesTheMeasuredPeaks)
{
    // Each pair is a window in bytes and its measured peak in KiB. The measured figures grow by
    // about 1.5 bytes per byte of window over a base near 68 MiB.
    const std::pair<std::uint64_t, std::uint64_t> measuredKiB[] = {
        {64 * kMiB, 168000}, {128 * kMiB, 266304}, {256 * kMiB, 462936},
        {512 * kMiB, 856164}, {GiB, 1642696}, {2 * GiB, 3215676},
    };
    for (const auto& [window, kib] : measuredKiB) {
        const double model = static_cast<double>(EncoderPeakMemory(window));
        // The figure is in KiB, so it is scaled to bytes before the ratio is taken.
        const double measured = static_cast<double>(kib) * 1024;
        EXPECT_NEAR(model / measured, 1.0, 0.01) << window;
    }
}

TEST(EncoderPeakMemory, GrowsWithTheWindowAndHoldsTheWindowItself)
{
    std::uint64_t previous = 0;
    // Doubles from the default to the largest window; 2 GiB doubled still fits in 64 bits, so the
    // loop ends.
    for (std::uint64_t window = kDefaultSourceWindow; window <= kLargestSourceWindow; window *= 2) {
        const std::uint64_t peak = EncoderPeakMemory(window);
        // The peak must exceed the window because the encoder holds the whole window in memory.
        EXPECT_GT(peak, window) << window;
        // Because previous starts at 0, the first check only needs a positive peak.
        EXPECT_GT(peak, previous) << window;
        previous = peak;
    }
}

} // namespace
} // namespace vandrel
