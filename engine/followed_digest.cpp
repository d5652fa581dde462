#include "engine/followed_digest.h"

#include "engine/file_digest.h"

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

std::shared_ptr<FollowedDigest> FollowedDigest::Start(DetachedWork& work, ReadNext read)
{
    const auto followed = std::make_shared<FollowedDigest>();
    work.Start([followed, read = std::move(read)](DetachedWork& self) mutable {
        followed->Follow(std::move(read), self);
    });
    return followed;
}

void FollowedDigest::WriterEnded()
{
    {
        const std::lock_guard lock(m_mutex);
        m_writerEnded = true;
    }
    m_changed.notify_all();
}

std::optional<std::string> FollowedDigest::Digest() const
{
    const std::lock_guard lock(m_mutex);
    return m_digest;
}

void FollowedDigest::Follow(ReadNext read, DetachedWork& work)
{
    const std::unique_ptr<char[]> buffer(new char[kReadSize]);
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    for (;;) {
        if (work.Stopped())
            return;
        bool ended;
        {
            const std::lock_guard lock(m_mutex);
            ended = m_writerEnded;
        }
        // Looked at before the read: nothing found after the writer had
        // ended is the end.
        const std::optional<std::size_t> got = read({buffer.get(), kReadSize});
        if (!got)
            return;
        if (*got > 0) {
            blake3_hasher_update(&hasher, buffer.get(), *got);
            work.CountRead(*got);
            continue;
        }
        if (ended)
            break;
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kCaughtUpPause, [this] { return m_writerEnded; });
    }
    vandrel::Digest digest;
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    const std::lock_guard lock(m_mutex);
    m_digest = DigestHex(digest);
}

} // namespace vandrel
