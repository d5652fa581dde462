// The lock that keeps two running copies from sharing the work folder's scratch files.

#include "engine/job_lock.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace vandrel {
namespace {

// Checks exclusion inside one process: HeldElsewhere reports a lock held by any JobLock on the
// folder, even one in this same process, and a refused TryTake returns at once and leaves the
// second object not holding.
TEST(JobLock, OneHolderAtATime)
{
    test::TempDir work;
    JobLock first;
    JobLock second;
    EXPECT_FALSE(JobLock::HeldElsewhere(work.path()));
    ASSERT_TRUE(first.TryTake(work.path()));
    EXPECT_TRUE(first.Held());
    EXPECT_FALSE(second.TryTake(work.path())) << "taken without waiting, and refused";
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(JobLock::HeldElsewhere(work.path()));

    // After Release the folder is free again, so the object refused earlier can take it: a refusal
    // leaves nothing behind that blocks a later attempt.
    first.Release();
    EXPECT_FALSE(JobLock::HeldElsewhere(work.path()));
    EXPECT_TRUE(second.TryTake(work.path()));
}

TEST(JobLock, ReleasedWhenTheHolderGoesAwayOrMoves)
{
    test::TempDir work;
    {
        JobLock scoped;
        ASSERT_TRUE(scoped.TryTake(work.path()));
        // Moving hands the hold over: the moved-from object reports not held, yet the folder stays
        // locked until the moved-to object is destroyed at the end of the block.
        JobLock moved = std::move(scoped);
        EXPECT_FALSE(scoped.Held());
        EXPECT_TRUE(JobLock::HeldElsewhere(work.path()));
    }
    EXPECT_FALSE(JobLock::HeldElsewhere(work.path()));
}

TEST(JobLock, SeenAcrossProcessesAndFreedWhenTheHolderDies)
{
    test::TempDir work;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child takes the lock, reports through the pipe and pauses, so it still holds the lock
    // while the parent checks. SIGKILL skips any release code in the child, so the final TryTake
    // shows that the hold ends with the process.
    pid_t child = ::fork();
    if (child == 0) {
        JobLock held;
        char ok = held.TryTake(work.path()) ? 'y' : 'n';
        [[maybe_unused]] auto written = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_TRUE(JobLock::HeldElsewhere(work.path()));
    JobLock mine;
    EXPECT_FALSE(mine.TryTake(work.path()));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(mine.TryTake(work.path())) << "a crashed copy leaves no stale lock";
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
} // namespace vandrel
