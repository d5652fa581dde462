#pragma once
// Reading that runs on threads of its own while the calling thread (the
// window's) keeps ticking. A reader can be stuck in the kernel for as long as
// a file system pleases (a hung network share); a stop must still end the job
// at once. So the threads are never joined: each owns a share of the work's
// state and copies of everything it reads, and is let go (detached) when the
// caller stops waiting; whatever it finds later is thrown away.

#include "engine/platform/platform.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vandrel {

class DetachedWork final : public platform::RunningProcesses,
                           public std::enable_shared_from_this<DetachedWork> {
public:
    // What the tick samples is `base` plus the bytes the tasks count.
    static std::shared_ptr<DetachedWork> Create(platform::IoTotals base = {});

    platform::IoTotals SampleIo() override;
    void Stop() noexcept override { m_stopped.store(true); }
    bool Stopped() const noexcept override { return m_stopped.load(); }

    void CountRead(std::size_t bytes) noexcept { m_bytesRead.fetch_add(bytes, std::memory_order_relaxed); }

    // Starts `task` on a thread of its own. It must own what it touches (a
    // copy, or a shared_ptr), and look at Stopped() between its reads; what it
    // throws is dropped.
    void Start(std::function<void(DetachedWork&)> task);

    // Calls `tick` every few tens of milliseconds until every task has ended
    // (true) or the tick has stopped the work (false, at once, without waiting
    // for a task and without another tick). An exception from the tick stops
    // the work and passes on. Everything a task wrote before it ended is seen
    // by the caller after a true.
    bool Await(const platform::WaitTick& tick);

    // Waits until every task has ended, stopped or not, without a tick: only
    // for tasks that cannot be stuck (a reader whose writer is gone).
    void AwaitTasks();

    // True once every task started so far has ended, without waiting; what
    // they wrote is then seen by the caller.
    bool Done();

    // For Create only: every task holds a share of the work.
    explicit DetachedWork(platform::IoTotals base) : m_base(base) {}

private:
    platform::IoTotals m_base;
    std::atomic<std::uint64_t> m_bytesRead{0};
    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::size_t m_running = 0;
};

// Runs `read`, which owns copies of what it touches, on a thread of its own
// while ticking as Await does. nullopt when the tick stopped it; a `Result`
// left as constructed when `read` threw.
template <class Result>
std::optional<Result> ReadDetached(std::function<Result()> read, const platform::WaitTick& tick)
{
    const std::shared_ptr<DetachedWork> work = DetachedWork::Create();
    const auto result = std::make_shared<Result>();
    work->Start([result, read = std::move(read)](DetachedWork&) { *result = read(); });
    if (!work->Await(tick))
        return std::nullopt;
    return std::move(*result);
}

} // namespace vandrel
