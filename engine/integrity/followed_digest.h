#pragma once
// Bytes another process is writing, taken on a thread of ours as they come
// (from a pipe, or read behind the writer of a file): hashed, so that the
// digest is ready about when the writer ends, or handed on elsewhere.

#include "engine/platform/detached_work.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace vandrel {

// Reading behind a writer until it has ended and everything it wrote is read.
class FollowedWriter final {
public:
    // Fills the buffer with the next bytes and returns how many: 0 when none
    // are there now, nullopt when reading failed. Called on the following
    // thread only; it must own what it reads.
    using ReadNext = std::function<std::optional<std::size_t>(std::span<char>)>;
    // Takes the bytes just read; false ends the following.
    using TakeBytes = std::function<bool(std::span<const char>)>;

    // The writer has ended: everything it wrote is read to the end. Until
    // then, a read that finds nothing waits for more. Any thread.
    void WriterEnded();

    // Called when a read has found nothing while the writer goes on; false
    // ends the following.
    using CaughtUp = std::function<bool()>;

    // Reads with `read` and hands every piece to `take` until the writer has
    // ended and a read finds nothing more (true), or reading failed, `take`
    // or `caughtUp` refused, or `work` was stopped (false).
    bool Follow(const ReadNext& read, const TakeBytes& take, const DetachedWork& work,
                const CaughtUp& caughtUp = {});

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_writerEnded = false;
};

class FollowedDigest final {
public:
    using ReadNext = FollowedWriter::ReadNext;

    // Starts following on a thread of `work`: what it reads counts in the
    // work's reads, and it gives up when the work is stopped.
    static std::shared_ptr<FollowedDigest> Start(DetachedWork& work, ReadNext read);

    // The writer has ended: everything it wrote is read to the end, then the
    // digest is taken.
    void WriterEnded() { m_writer.WriterEnded(); }

    // Once the work's Await has returned true: 64 hex digits, or nullopt when
    // reading failed.
    std::optional<std::string> Digest() const;

    FollowedDigest() = default;

private:
    // Takes `read` over, so that what it holds is let go the moment the following ends.
    void Follow(ReadNext read, DetachedWork& work);

    FollowedWriter m_writer;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_digest;
};

} // namespace vandrel
