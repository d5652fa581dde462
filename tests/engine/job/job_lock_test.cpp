// The lock that keeps two running copies from sharing the work folder's scratch files.

#include "engine/job/job_lock.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vandrel {
namespace {

// TryTake does not wait; it returns false while another JobLock holds the folder, and
// HeldElsewhere reports that hold without taking it.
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

    // Once released, the folder is free again, so the second lock that was refused can now take
    // it.
    first.Release();
    EXPECT_FALSE(JobLock::HeldElsewhere(work.path()));
    EXPECT_TRUE(second.TryTake(work.path()));
}

// Anyone who could open the lock file could hold the lock and keep every job
// waiting: it is this user's alone, whatever the umask.
TEST(JobLock, TheLockFileIsTheUsersAlone)
{
    // Only the permission bits are kept (07777); a failed stat gives 0, so a missing file never
    // passes as 0600.
    const auto modeOf = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    test::TempDir work;
    // A zero umask leaves the create call's own mode untouched, so a 0600 result must come from
    // the lock itself; the mask is restored right after.
    const mode_t oldMask = ::umask(0);
    JobLock lock;
    EXPECT_TRUE(lock.TryTake(work.path()));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(work / kLockFileName), 0600u) << "made 0600";
    lock.Release();

    // One left open to others by an earlier version is closed again.
    ::chmod((work / kLockFileName).c_str(), 0666);
    // Taking the lock narrows a file that is already there, not only a new one.
    EXPECT_TRUE(lock.TryTake(work.path()));
    EXPECT_EQ(modeOf(work / kLockFileName), 0600u) << "checked and made 0600";
    lock.Release();

    // Only root can hand the file to uid 65534 for the check that a lock file owned by another
    // user is refused.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((work / kLockFileName).c_str(), 65534, 65534), 0);
        EXPECT_FALSE(lock.TryTake(work.path())) << "another user's lock file is not ours to hold";
    }
}

TEST(JobLock, ReleasedWhenTheHolderGoesAwayOrMoves)
{
    test::TempDir work;
    {
        JobLock scoped;
        ASSERT_TRUE(scoped.TryTake(work.path()));
        // The move leaves the source not holding, while the lock stays held through the moved
        // object until the scope ends.
        JobLock moved = std::move(scoped);
        EXPECT_FALSE(scoped.Held());
        EXPECT_TRUE(JobLock::HeldElsewhere(work.path()));
    }
    EXPECT_FALSE(JobLock::HeldElsewhere(work.path()));
}

TEST(JobLock, SeenAcrossProcessesAndFreedWhenTheHolderDies)
{
    test::TempDir work;
    // The pipe lets the parent wait until the child has tried to take the lock; the child then
    // pauses, still holding it, until it is killed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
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
    // The lock is free again once the killed child is reaped.
    EXPECT_TRUE(mine.TryTake(work.path())) << "a crashed copy leaves no stale lock";
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
} // namespace vandrel
