// Reading threads that a stop lets go of instead of joining.

#include "engine/platform/detached_work.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>

namespace vandrel {
namespace {

// A read stuck in the kernel (a hung network share) cannot be made on a test
// machine; a task that waits for a promise stands in for it.
TEST(DetachedWork, AStopReturnsAtOnceWhileATaskIsStuckAndTheTaskEndsSafelyLater)
{
    auto release = std::make_shared<std::promise<void>>();
    auto stuckReadEntered = std::make_shared<std::promise<void>>();
    auto taskEnded = std::make_shared<std::promise<void>>();
    auto result = std::make_shared<int>(0);
    {
        const std::shared_ptr<DetachedWork> work = DetachedWork::Create();
        work->Start([release, stuckReadEntered, taskEnded, result,
                     unblocked = release->get_future().share()](DetachedWork&) {
            stuckReadEntered->set_value();
            unblocked.wait();
            *result = 42;
            taskEnded->set_value();
        });
        std::future<void> entered = stuckReadEntered->get_future();
        int ticks = 0;
        const bool finished = work->Await([&](platform::RunningProcesses& running) {
            ++ticks;
            entered.wait();
            running.Stop();
        });
        EXPECT_FALSE(finished);
        EXPECT_EQ(ticks, 1);
        // The caller's share of the work is gone here; the task keeps its own.
    }
    std::future<void> ended = taskEnded->get_future();
    release->set_value();
    ended.wait();
    EXPECT_EQ(*result, 42);
}

// Tasks that come to their end after a stop did not finish the work: the
// wait says stopped, whoever stopped it.
TEST(DetachedWork, TasksThatEndAfterAStopAreNoSuccess)
{
    const std::shared_ptr<DetachedWork> work = DetachedWork::Create();
    work->Start([](DetachedWork& self) { self.Stop(); });
    EXPECT_FALSE(work->Await({}));
}

TEST(DetachedWork, ReadDetachedHandsBackWhatTheReadFound)
{
    using Found = std::optional<std::optional<int>>;
    EXPECT_EQ(ReadDetached<std::optional<int>>([] { return std::optional<int>(7); }, {}), Found(7));
    // A read that throws leaves its result as constructed.
    EXPECT_EQ(ReadDetached<std::optional<int>>([]() -> std::optional<int> { throw std::runtime_error("x"); }, {}),
              Found(std::optional<int>()));
}

} // namespace
} // namespace vandrel
