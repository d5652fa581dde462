#include "engine/job/job_progress.h"

#include <algorithm>
#include <cmath>

namespace vandrel {
namespace {

// No time left is told before the job has run this long and got this far:
// earlier figures swing too much to be worth showing. Past the minimum, it
// waits until either the job has run for a while or a good part is done, so
// that the first figure rests on a settled rate.
constexpr std::chrono::milliseconds kFirstEstimateAfter{1000};
constexpr double kFirstEstimateShare = 0.01;
constexpr std::chrono::milliseconds kSettledAfter{5000};
constexpr double kSettledShare = 0.05;
constexpr double kMostWhileRunning = 0.99;
// Once shown, the time left moves from what the last figure predicts (that
// figure less the time since) by at most this share per second, plus a
// second either way, so that a busy moment on the machine does not make it
// jump.
constexpr double kMostChangePerSecond = 0.3;

std::string TimeLeftText(int seconds)
{
    if (seconds < 60)
        return std::to_string(seconds) + " 秒";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " 分 " + std::to_string(seconds % 60) + " 秒";
    const int minutes = (seconds + 59) / 60;
    return std::to_string(minutes / 60) + " 小时 " + std::to_string(minutes % 60) + " 分";
}

} // namespace

ProgressPlan PlanFor(JobKind kind, std::uint64_t sourceSize, std::uint64_t inputSize)
{
    if (kind == JobKind::MakePatch)
        return ProgressPlan{sourceSize + inputSize, 0};
    return ProgressPlan{sourceSize + inputSize, sourceSize};
}

ProgressReading JobProgress::Update(std::chrono::milliseconds elapsed, const platform::IoTotals& sample)
{
    const std::uint64_t total = m_plan.bytesToRead + m_plan.bytesToWrite;
    if (total > 0) {
        const std::uint64_t done =
            std::min(sample.bytesRead, m_plan.bytesToRead) + std::min(sample.bytesWritten, m_plan.bytesToWrite);
        const double share = std::min(kMostWhileRunning, static_cast<double>(done) / static_cast<double>(total));
        m_share = std::max(m_share, share);
    }

    ProgressReading reading;
    reading.percent = static_cast<int>(m_share * 100.0);
    const bool settled = elapsed >= kSettledAfter || m_share >= kSettledShare;
    if (elapsed >= kFirstEstimateAfter && m_share >= kFirstEstimateShare && settled) {
        const double seconds = std::chrono::duration<double>(elapsed).count();
        double left = seconds * (1.0 - m_share) / m_share;
        if (m_lastEstimate) {
            const double since = std::max(0.0, seconds - m_lastEstimate->atSeconds);
            const double predicted = std::max(0.0, m_lastEstimate->secondsLeft - since);
            const double lowest = predicted * std::pow(1.0 - kMostChangePerSecond, since) - 1.0;
            const double highest = predicted * std::pow(1.0 + kMostChangePerSecond, since) + 1.0;
            left = std::clamp(left, lowest, highest);
        }
        left = std::max(left, 0.0);
        m_lastEstimate = Estimate{seconds, left};
        reading.secondsLeft = std::max(1, static_cast<int>(std::ceil(left)));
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
    m_nextSample = now + kInterval;
    platform::IoTotals sample = running.SampleIo();
    sample.bytesRead += m_base.bytesRead;
    sample.bytesWritten += m_base.bytesWritten;
    const ProgressReading reading =
        m_progress.Update(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_started), sample);
    if (m_show)
        m_show(ProgressText(reading));
    if (m_showShare)
        m_showShare(reading.percent);
}

} // namespace vandrel
