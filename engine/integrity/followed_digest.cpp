#include "engine/integrity/followed_digest.h"

#include "engine/integrity/file_digest.h"

#include <blake3.h>

#include <chrono>

namespace vandrel {
namespace {

// Large reads keep a pipe's writer from waiting on us and the hash fed.
constexpr std::size_t kReadSize = 1 << 20;
// How soon a file's reader looks again after it caught up with the writer;
// the writer's end wakes it at once.
constexpr std::chrono::milliseconds kCaughtUpPause{2};

} // namespace

void FollowedWriter::WriterEnded()
{
    {
        const std::lock_guard lock(m_mutex);
        m_writerEnded = true;
    }
    m_changed.notify_all();
}

bool FollowedWriter::Follow(const ReadNext& read, const TakeBytes& take, const DetachedWork& work,
                            const CaughtUp& caughtUp)
{
    const std::unique_ptr<char[]> buffer(new char[kReadSize]);
    for (;;) {
        if (work.Stopped())
            return false;
        bool ended;
        {
            const std::lock_guard lock(m_mutex);
            ended = m_writerEnded;
        }
        // Looked at before the read: nothing found after the writer had
        // ended is the end.
        const std::optional<std::size_t> got = read({buffer.get(), kReadSize});
        if (!got)
            return false;
        if (*got > 0) {
            if (!take({buffer.get(), *got}))
                return false;
            continue;
        }
        if (ended)
            return true;
        if (caughtUp && !caughtUp())
            return false;
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kCaughtUpPause, [this] { return m_writerEnded; });
    }
}

std::shared_ptr<FollowedDigest> FollowedDigest::Start(DetachedWork& work, ReadNext read)
{
    const auto followed = std::make_shared<FollowedDigest>();
    work.Start([followed, read = std::move(read)](DetachedWork& self) mutable {
        followed->Follow(std::move(read), self);
    });
    return followed;
}

std::optional<std::string> FollowedDigest::Digest() const
{
    const std::lock_guard lock(m_mutex);
    return m_digest;
}

void FollowedDigest::Follow(ReadNext read, DetachedWork& work)
{
    const ReadNext reading = std::move(read);
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    const bool whole = m_writer.Follow(
        reading,
        [&](std::span<const char> bytes) {
            blake3_hasher_update(&hasher, bytes.data(), bytes.size());
            work.CountRead(bytes.size());
            return true;
        },
        work);
    if (!whole)
        return;
    vandrel::Digest digest;
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    const std::lock_guard lock(m_mutex);
    m_digest = DigestHex(digest);
}

} // namespace vandrel
