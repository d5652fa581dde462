/*
 * Hashes a patch job's original from the start, and its output either by following it behind the
 * decoder or, where the platform does not allow that, by reading it whole after the job.
 */
#include "engine/integrity/overlapped_checks.h"

namespace vandrel {

OverlappedChecks::OverlappedChecks(const std::string& original, platform::IoTotals base)
    : m_base(base), m_originalWork(DetachedWork::Create(base)), m_outputWork(DetachedWork::Create(base))
{
    m_original = StartHashing(original, *m_originalWork);
}

OverlappedChecks::~OverlappedChecks()
{
    // Stopping both works lets any thread still reading give up, and WriterEnded wakes a follower
    // that is waiting for more output.
    m_originalWork->Stop();
    m_outputWork->Stop();
    if (m_output)
        m_output->WriterEnded();
}

void OverlappedChecks::FollowOutput(const platform::FileBeside& written)
{
    if (platform::HeldFileMayBeFollowed())
        m_output = FollowHeldFile(written, *m_outputWork);
    else
        m_written = written;
}

std::optional<HashedFile> OverlappedChecks::OriginalIfDone()
{
    if (!m_originalWork->Done())
        return std::nullopt;
    return *m_original;
}

std::optional<HashedFile> OverlappedChecks::AwaitOriginal(const platform::WaitTick& tick)
{
    if (!m_originalWork->Await(tick))
        return std::nullopt;
    return *m_original;
}

std::optional<std::optional<std::string>> OverlappedChecks::AwaitOutput(const platform::WaitTick& tick)
{
    if (m_written) {
        const std::optional<HashedFile> hashed = HashHeldFile(*m_written, tick, m_base);
        if (!hashed)
            return std::nullopt;
        return hashed->digest;
    }
    // FollowOutput was never called, so there is nothing to hash: an empty digest, not a stop.
    if (!m_output)
        return std::optional<std::string>();
    m_output->WriterEnded();
    if (!m_outputWork->Await(tick))
        return std::nullopt;
    return m_output->Digest();
}

} // namespace vandrel
