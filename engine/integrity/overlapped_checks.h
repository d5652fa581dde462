#pragma once
// Applying a patch that carries digests: the original is hashed from the
// job's start and the rebuilt file as the decoder writes it, each on a thread
// of ours, so that both checks take hardly any time of their own.

#include "engine/platform/detached_work.h"
#include "engine/integrity/file_digest.h"
#include "engine/integrity/followed_digest.h"
#include "engine/platform/platform.h"

#include <memory>
#include <optional>
#include <string>

namespace vandrel {

class OverlappedChecks final {
public:
    // Starts hashing `original` at once. What the waits below sample is
    // `base` plus the bytes hashed.
    OverlappedChecks(const std::string& original, platform::IoTotals base);
    // Whatever still reads is stopped and let go.
    ~OverlappedChecks();
    OverlappedChecks(const OverlappedChecks&) = delete;
    OverlappedChecks& operator=(const OverlappedChecks&) = delete;

    // The file the decoder writes into, read behind it from now on (where
    // the platform allows; else once the decoder has ended).
    void FollowOutput(const platform::FileBeside& written);

    // The original's hash once it is done; nullopt while it still runs.
    std::optional<HashedFile> OriginalIfDone();
    // Waits for the original's hash, calling `tick`; nullopt when the tick stopped it.
    std::optional<HashedFile> AwaitOriginal(const platform::WaitTick& tick);
    // The decoder has ended by itself: the rebuilt file is read to its end.
    // nullopt when the tick stopped it; an empty digest when it could not be read.
    std::optional<std::optional<std::string>> AwaitOutput(const platform::WaitTick& tick);

private:
    platform::IoTotals m_base;
    std::shared_ptr<DetachedWork> m_originalWork;
    std::shared_ptr<const HashedFile> m_original;
    std::shared_ptr<DetachedWork> m_outputWork;
    std::shared_ptr<FollowedDigest> m_output;
    // Where the file cannot be followed: the file, read after the job.
    std::optional<platform::FileBeside> m_written;
};

} // namespace vandrel
