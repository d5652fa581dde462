#pragma once
// The advisory lock that lets one running copy at a time use the work folder.

#include "engine/platform/platform.h"

#include <string>

namespace vandrel {

inline constexpr const char* kLockFileName = "vandrel.lock";

class JobLock final {
public:
    JobLock() = default;
    ~JobLock();
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;
    JobLock(JobLock&& other) noexcept;
    JobLock& operator=(JobLock&& other) noexcept;

    // Takes the lock of the work folder without waiting; false when another
    // holder has it (or the lock file cannot be opened).
    bool TryTake(const std::string& workFolder);
    void Release() noexcept;
    bool Held() const noexcept { return m_lock != platform::kNoLock; }

    // True when some other holder has the lock of the work folder right now.
    static bool HeldElsewhere(const std::string& workFolder);

private:
    platform::LockHandle m_lock = platform::kNoLock;
};

} // namespace vandrel
