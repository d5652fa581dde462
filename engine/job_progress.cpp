/*
 * Turns the bytes a job's processes have read and written into a percentage and an estimate of
 * time left, shown as Chinese text. PlanFor fixes how many bytes count. JobProgress::Update caps
 * each sample against that plan and keeps a share that never falls. ProgressFollower samples the
 * running processes at most once per interval, adds its base totals and hands the text to its show
 * callback.
 */
#include "engine/job_progress.h"

#include <algorithm>
#include <cmath>

namespace vandrel {
namespace {

// No time left is told before the job has run this long and got this far:
// earlier figures swing too much to be worth showing.
constexpr std::chrono::milliseconds kFirstEstimateAfter{1000};
constexpr double kFirstEstimateShare = 0.01;
constexpr double kMostWhileRunning = 0.99;

std::string TimeLeftText(int seconds)
{
    if (seconds < 60)
        return std::to_string(seconds) + " 秒";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " 分 " + std::to_string(seconds % 60) + " 秒";
    // Hours round the minutes up: 3601 s gives 61 minutes, shown as "1 小时 1 分".
    const int minutes = (seconds + 59) / 60;
    return std::to_string(minutes / 60) + " 小时 " + std::to_string(minutes % 60) + " 分";
}

} // namespace

ProgressPlan PlanFor(JobKind kind, std::uint64_t sourceSize, std::uint64_t inputSize)
{
    // For MakePatch the written bytes count for nothing; otherwise they count up to sourceSize.
    if (kind == JobKind::MakePatch)
        return ProgressPlan{sourceSize + inputSize, 0};
    return ProgressPlan{sourceSize + inputSize, sourceSize};
}

ProgressReading JobProgress::Update(std::chrono::milliseconds elapsed, const platform::IoTotals& sample)
{
    const std::uint64_t total = m_plan.bytesToRead + m_plan.bytesToWrite;
    if (total > 0) {
        // Each side is capped on its own, so reading beyond the plan cannot make up for writing
        // not yet done. With a plan of 150 bytes read and 100 written, a sample of 200 read and 0
        // written gives 150 of 250 bytes, which is 60%.
        const std::uint64_t done =
            std::min(sample.bytesRead, m_plan.bytesToRead) + std::min(sample.bytesWritten, m_plan.bytesToWrite);
        // The cap keeps a running job below 100%.
        const double share = std::min(kMostWhileRunning, static_cast<double>(done) / static_cast<double>(total));
        // Keeping the largest share stops the figure from going back when a sample shrinks.
        m_share = std::max(m_share, share);
    }

    ProgressReading reading;
    reading.percent = static_cast<int>(m_share * 100.0);
    if (elapsed >= kFirstEstimateAfter && m_share >= kFirstEstimateShare) {
        // The time left is the elapsed time multiplied by (1 − share) / share. For example, 10 s
        // at 25% gives 30 s, never shown as less than 1.
        const double seconds = std::chrono::duration<double>(elapsed).count() * (1.0 - m_share) / m_share;
        reading.secondsLeft = std::max(1, static_cast<int>(std::ceil(seconds)));
    }
    return reading;
}

std::string ProgressText(const ProgressReading& reading)
{
    std::string text = "已完成 " + std::to_string(reading.percent) + "%";
    if (reading.secondsLeft)
        text += "，剩余约 " + TimeLeftText(*reading.secondsLeft);
    return text;
}

ProgressFollower::ProgressFollower(ProgressPlan plan, std::function<void(const std::string&)> show)
    : m_progress(plan), m_show(std::move(show)), m_started(Clock::now()), m_nextSample(m_started + kInterval)
{
}

void ProgressFollower::Follow(platform::RunningProcesses& running)
{
    const Clock::time_point now = Clock::now();
    if (now < m_nextSample)
        return;
    // The next sample is timed from now, so a late call does not cause a burst of catch-up
    // samples.
    m_nextSample = now + kInterval;
    platform::IoTotals sample = running.SampleIo();
    // The base totals are added so that bytes counted before this follower started go on counting.
    sample.bytesRead += m_base.bytesRead;
    sample.bytesWritten += m_base.bytesWritten;
    const ProgressReading reading =
        m_progress.Update(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_started), sample);
    if (m_show)
        m_show(ProgressText(reading));
}

} // namespace vandrel
