/*
 * Owns one platform lock on the work folder's lock file and releases it on destruction,
 * reassignment or retaking; a moved-from object is left holding kNoLock.
 */
#include "engine/job/job_lock.h"

#include "engine/platform/platform.h"

#include <utility>

namespace vandrel {

JobLock::~JobLock()
{
    Release();
}

JobLock::JobLock(JobLock&& other) noexcept : m_lock(std::exchange(other.m_lock, platform::kNoLock)) {}

JobLock& JobLock::operator=(JobLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_lock = std::exchange(other.m_lock, platform::kNoLock);
    }
    return *this;
}

bool JobLock::TryTake(const std::string& workFolder)
{
    Release();
    m_lock = platform::TryLockFile(workFolder + kLockFileName);
    return Held();
}

void JobLock::Release() noexcept
{
    platform::UnlockFile(std::exchange(m_lock, platform::kNoLock));
}

bool JobLock::HeldElsewhere(const std::string& workFolder)
{
    JobLock probe;
    // Taking the lock here means nobody else held it; the probe frees it again on return.
    if (probe.TryTake(workFolder))
        return false;
    return true;
}

} // namespace vandrel
