// The share done and the time left, from sequences of I/O samples.

#include "engine/job/job_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace vandrel {
namespace {

using std::chrono::milliseconds;

// The read and written totals are cumulative since the job began, as a process's I/O counters are,
// not amounts per sample.
struct Sample {
    int elapsedMs;
    std::uint64_t read;
    std::uint64_t written;
    const char* text;  // what the panel shows after this sample
};

// The plan gives the bytes to read, then the bytes to write; each sample is measured against it.
struct SequenceCase {
    const char* name;
    ProgressPlan plan;
    std::vector<Sample> samples;
};

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(JobProgress, TextsFollowTheSamples)
{
    // Worked example, "under a minute": 40 MiB read in 3 s is about 13.3 MiB/s, and the 60 MiB
    // left take 4.5 s, which rounds up to 5; with "one per cent", 980 MiB left at 20 MiB per 6 s
    // is 294 s, shown as 4 min 54 s.
    const SequenceCase cases[] = {
        {"no time left before a second has passed",
         {100 * kMiB, 0},
         {{250, 0, 0, "已完成 0%"}, {500, 10 * kMiB, 0, "已完成 10%"}, {750, 20 * kMiB, 0, "已完成 20%"}}},
        {"no time left before one per cent is done",
         {1000 * kMiB, 0},
         {{1000, 5 * kMiB, 0, "已完成 0%"}, {5000, 9 * kMiB, 0, "已完成 0%"}, {6000, 20 * kMiB, 0,
                                                                                "已完成 2%，剩余约 4 分 54 秒"}}},
        {"no time left before five seconds have passed or five per cent are done",
         {1000 * kMiB, 0},
         {{1000, 20 * kMiB, 0, "已完成 2%"}, {4000, 40 * kMiB, 0, "已完成 4%"},
          {5000, 50 * kMiB, 0, "已完成 5%，剩余约 1 分 35 秒"}}},
        {"under a minute, in seconds rounded up",
         {100 * kMiB, 0},
         {{1000, 10 * kMiB, 0, "已完成 10%，剩余约 9 秒"}, {2000, 20 * kMiB, 0, "已完成 20%，剩余约 8 秒"},
          {3000, 40 * kMiB, 0, "已完成 40%，剩余约 5 秒"}}},
        {"a stall or a burst moves the time left by at most three tenths a second",
         {100 * kMiB, 0},
         {{1000, 10 * kMiB, 0, "已完成 10%，剩余约 9 秒"}, {2000, 10 * kMiB, 0, "已完成 10%，剩余约 12 秒"},
          {3000, 90 * kMiB, 0, "已完成 90%，剩余约 7 秒"}}},
        {"minutes and seconds",
         {100 * kMiB, 0},
         {{20000, 20 * kMiB, 0, "已完成 20%，剩余约 1 分 20 秒"}, {30000, 30 * kMiB, 0, "已完成 30%，剩余约 1 分 10 秒"},
          {60000, 50 * kMiB, 0, "已完成 50%，剩余约 1 分 0 秒"}}},
        {"from an hour on, hours and minutes rounded up",
         {1000 * kMiB, 0},
         {{60000, 10 * kMiB, 0, "已完成 1%，剩余约 1 小时 39 分"},
          {600000, 100 * kMiB, 0, "已完成 10%，剩余约 1 小时 30 分"},
          {3600000, 500 * kMiB, 0, "已完成 50%，剩余约 1 小时 0 分"}}},
        {"reads and writes both count, each up to its plan",
         {200 * kMiB, 100 * kMiB},
         {{1000, 150 * kMiB, 0, "已完成 50%，剩余约 1 秒"}, {2000, 200 * kMiB, 50 * kMiB, "已完成 83%，剩余约 1 秒"},
          {3000, 900 * kMiB, 50 * kMiB, "已完成 83%，剩余约 1 秒"}}},
        {"never back, when a process ends and takes its counters along",
         {100 * kMiB, 0},
         {{1000, 60 * kMiB, 0, "已完成 60%，剩余约 1 秒"}, {2000, 1 * kMiB, 0, "已完成 60%，剩余约 1 秒"}}},
        {"never 100 % while running, however much more was read",
         {100 * kMiB, 0},
         {{1000, 100 * kMiB, 0, "已完成 99%，剩余约 1 秒"}, {2000, 300 * kMiB, 0, "已完成 99%，剩余约 1 秒"}}},
        {"empty files: nothing to measure",
         {0, 0},
         {{1000, 4096, 0, "已完成 0%"}, {5000, 4096, 0, "已完成 0%"}}},
    };
    for (const SequenceCase& sequence : cases) {
        SCOPED_TRACE(sequence.name);
        // A new JobProgress for each sequence, so no share or estimate carries over from one case
        // to the next.
        JobProgress progress(sequence.plan);
        for (const Sample& sample : sequence.samples) {
            SCOPED_TRACE(sample.elapsedMs);
            // In "a stall or a burst", the plain rate would give 18 s at 2 s and under 1 s at 3 s,
            // yet 12 s and 7 s are shown; with reads and writes both planned, 200 MiB read plus 50
            // MiB written out of 300 MiB is 83%, and reads beyond 200 MiB add nothing.
            const ProgressReading reading =
                progress.Update(milliseconds(sample.elapsedMs), platform::IoTotals{sample.read, sample.written});
            EXPECT_EQ(ProgressText(reading), sample.text);
        }
    }
}

// From an hour on, minutes are rounded up, never down.
TEST(JobProgress, HoursAndMinutesRoundedUp)
{
    // 3600 seconds shows as exactly 1 hour 0 minutes, one second more rounds up to the next
    // minute, and 7199 seconds rounds up into the next hour.
    EXPECT_EQ(ProgressText({5, 3600}), "已完成 5%，剩余约 1 小时 0 分");
    EXPECT_EQ(ProgressText({5, 3601}), "已完成 5%，剩余约 1 小时 1 分");
    EXPECT_EQ(ProgressText({5, 7199}), "已完成 5%，剩余约 2 小时 0 分");
}

TEST(JobProgress, PlansByJobKind)
{
    // Making a patch reads both inputs; applying one reads the patch and the
    // original and writes about the original's size.
    const ProgressPlan make = PlanFor(JobKind::MakePatch, 300, 200);
    // Making a patch reads the 300 and the 200 bytes and writes nothing that is counted.
    EXPECT_EQ(make.bytesToRead, 500u);
    EXPECT_EQ(make.bytesToWrite, 0u);
    const ProgressPlan apply = PlanFor(JobKind::ApplyPatch, 300, 20);
    // Applying reads the 300-byte original and the 20-byte patch, and expects to write about the
    // original's 300 bytes.
    EXPECT_EQ(apply.bytesToRead, 320u);
    EXPECT_EQ(apply.bytesToWrite, 300u);
}

} // namespace
} // namespace vandrel
