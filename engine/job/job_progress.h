#pragma once
// How far a running job is and how long it still needs, judged from what its
// processes have really read and written, never from the time alone.

#include "engine/encoder/job_script.h"
#include "engine/platform/platform.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vandrel {

// What a job has read and written by the time it ends.
struct ProgressPlan {
    std::uint64_t bytesToRead = 0;
    std::uint64_t bytesToWrite = 0;
};

// The plan for a job on files of these sizes. Making a patch reads both
// inputs whole and writes little; applying one reads the patch and, for a
// typical patch, the whole original, and writes a file about as big as it.
ProgressPlan PlanFor(JobKind kind, std::uint64_t sourceSize, std::uint64_t inputSize);

struct ProgressReading {
    int percent = 0;                 // 0..99 while the job runs
    std::optional<int> secondsLeft;  // once it can be estimated

    friend bool operator==(const ProgressReading&, const ProgressReading&) = default;
};

// Turns samples of a job's I/O into readings. The share done never goes
// back (a process that ends takes its counters with it), and stays below
// 100 % until the job has ended. The time left is told only once the rate
// has settled, and then moves smoothly.
class JobProgress final {
public:
    explicit JobProgress(ProgressPlan plan) : m_plan(plan) {}

    // A sample taken `elapsed` after the job started.
    ProgressReading Update(std::chrono::milliseconds elapsed, const platform::IoTotals& sample);

private:
    struct Estimate {
        double atSeconds;
        double secondsLeft;
    };

    ProgressPlan m_plan;
    double m_share = 0;
    std::optional<Estimate> m_lastEstimate;  // the time left last told
};

// "已完成 42%", and once the time left is known "已完成 42%，剩余约 1 分 20 秒"
// (under a minute "剩余约 45 秒", from an hour on "剩余约 1 小时 5 分").
std::string ProgressText(const ProgressReading& reading);

// Follows a running job from the wait's tick: samples it a few times a
// second and hands each reading's text to `show`.
class ProgressFollower final {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{250};

    ProgressFollower(ProgressPlan plan, std::function<void(const std::string&)> show);

    void Follow(platform::RunningProcesses& running);
    // Added to every sample from now on: what the job's earlier phases have
    // read and written, so that the one share runs on over every phase.
    void SetBase(platform::IoTotals base) { m_base = base; }
    // Also hands each reading's share done, for a caller that sums many jobs.
    void AlsoShowShare(std::function<void(int percent)> showShare) { m_showShare = std::move(showShare); }

private:
    platform::IoTotals m_base;
    JobProgress m_progress;
    std::function<void(const std::string&)> m_show;
    std::function<void(int)> m_showShare;
    Clock::time_point m_started;
    Clock::time_point m_nextSample;
};

} // namespace vandrel
