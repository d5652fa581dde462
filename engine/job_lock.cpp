/*
 * Holds an exclusive lock on a file in the work folder through an open descriptor, so the system
 * drops the lock when the descriptor closes or the process ends. TryTake drops any lock already
 * held, opens the lock file, then tries flock without waiting. Moves hand the descriptor over and
 * leave -1 behind. HeldElsewhere probes with a temporary JobLock that releases at once.
 */
#include "engine/job_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vandrel {
namespace {

// The lock file is this user's alone: anyone who could open it could hold
// the lock and keep every job of ours waiting.
int OpenLockFile(const std::string& workFolder)
{
    const int fd = ::open((workFolder + kLockFileName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    // The file must be a regular file owned by the effective user, and group and other permission
    // bits are cleared when present; O_NOFOLLOW makes a link at that name fail to open.
    const bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                      ((info.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
    if (!ours) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

JobLock::~JobLock()
{
    Release();
}

JobLock::JobLock(JobLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

JobLock& JobLock::operator=(JobLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool JobLock::TryTake(const std::string& workFolder)
{
    // Any lock held before is dropped even when this take fails.
    Release();
    int fd = OpenLockFile(workFolder);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void JobLock::Release() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool JobLock::HeldElsewhere(const std::string& workFolder)
{
    JobLock probe;
    if (probe.TryTake(workFolder))
        return false;
    // Any failure counts as held elsewhere, including a lock file that cannot be opened or fails
    // the ownership checks.
    return true;
}

} // namespace vandrel
