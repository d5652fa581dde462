/*
 * Runs tasks on detached threads, each keeping the work alive through a shared_ptr, while the
 * caller waits on a mutex-guarded count of running tasks. Start raises the count before the thread
 * exists, and the thread lowers it and notifies once the task returns or throws. Await rechecks
 * that count every 30 ms and calls the tick between waits. Stop only sets a flag that the tasks
 * and Await read.
 */
#include "engine/platform/detached_work.h"

#include <chrono>
#include <thread>

namespace vandrel {
namespace {

constexpr std::chrono::milliseconds kTickInterval{30};

} // namespace

std::shared_ptr<DetachedWork> DetachedWork::Create(platform::IoTotals base)
{
    return std::make_shared<DetachedWork>(base);
}

platform::IoTotals DetachedWork::SampleIo()
{
    return {m_base.bytesRead + m_bytesRead.load(std::memory_order_relaxed), m_base.bytesWritten};
}

void DetachedWork::Start(std::function<void(DetachedWork&)> task)
{
    {
        const std::lock_guard lock(m_mutex);
        // Raised before the thread exists, so an Await right after Start cannot see zero too
        // early.
        ++m_running;
    }
    try {
        // The captured shared_ptr outlives the caller's; shared_from_this requires the object to
        // be owned by a shared_ptr, as Create makes it.
        std::thread([self = shared_from_this(), task = std::move(task)] {
            try {
                task(*self);
            } catch (...) {
                // What the task was to find stays as it was: nothing found.
            }
            // Lowering the count under the mutex makes the task's writes visible to a waiter whose
            // predicate then sees zero.
            const std::lock_guard lock(self->m_mutex);
            --self->m_running;
            self->m_finished.notify_all();
        }).detach();
    } catch (...) {
        const std::lock_guard lock(m_mutex);
        // Undoes the count when the thread cannot be made, else waiters would never see zero.
        --m_running;
        throw;
    }
}

void DetachedWork::AwaitTasks()
{
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_running == 0; });
}

bool DetachedWork::Done()
{
    const std::lock_guard lock(m_mutex);
    return m_running == 0;
}

bool DetachedWork::Await(const platform::WaitTick& tick)
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_finished.wait_for(lock, kTickInterval, [this] { return m_running == 0; }))
                return !Stopped();
        }
        if (tick) {
            try {
                tick(*this);
            } catch (...) {
                // The threads must not read on for an error that ends the job.
                Stop();
                throw;
            }
        }
        if (Stopped())
            return false;
    }
}

} // namespace vandrel
