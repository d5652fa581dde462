#pragma once
// BLAKE3-256 digests of whole files, the digests upstream xdelta3's armor
// records in a patch's application header.

#include "engine/integrity/followed_digest.h"
#include "engine/platform/platform.h"

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vandrel {

class DetachedWork;

using Digest = std::array<unsigned char, 32>;

// The digest of bytes held in memory.
Digest Blake3Of(std::span<const unsigned char> bytes);

// 64 lower-case hex digits, as the header carries them.
std::string DigestHex(const Digest& digest);

// The digest of bytes taken piece by piece, as they pass by.
class RunningDigest final {
public:
    RunningDigest();
    ~RunningDigest();
    RunningDigest(const RunningDigest&) = delete;
    RunningDigest& operator=(const RunningDigest&) = delete;

    void Take(std::span<const char> bytes) noexcept;
    // The digest of everything taken so far, in hex.
    std::string Hex() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// What hashing a file found.
struct HashedFile {
    // 64 hex digits; nullopt when the file could not be read to its end, or
    // changed while it was read.
    std::optional<std::string> digest;
    // The file's stamp, taken on the descriptor that was read, when the
    // reading began; nullopt when no regular file could be opened. A job
    // whose input no longer has this stamp did not read what was hashed.
    std::optional<platform::FileStamp> stamp;

    friend bool operator==(const HashedFile&, const HashedFile&) = default;
};

// Hashes the files, each on a thread of its own so that two files on two
// cores take the time of the larger, while the calling thread calls `tick`
// every few tens of milliseconds (a window keeps itself painted and may stop
// the work through it). What the tick samples is `base` plus the bytes hashed
// so far, so that the hashing counts in the job's one percentage. Only regular
// files are read, opened without waiting (a FIFO is refused, never waited on).
// Returns nullopt at once when the tick stopped the work, even while a read
// is stuck in the kernel; otherwise one entry per file.
std::optional<std::vector<HashedFile>> HashFiles(std::span<const std::string> paths, const platform::WaitTick& tick,
                                                 platform::IoTotals base = {});

// The same for many files, `threads` at a time, each file read once, all
// under one wait: for the many small files of a patch set, where a thread and
// a wait per file would cost more than the reading.
std::optional<std::vector<HashedFile>> HashManyFiles(std::span<const std::string> paths,
                                                     const platform::WaitTick& tick, platform::IoTotals base = {},
                                                     unsigned threads = 2);

// The same for the file a job wrote, read through what `file` holds.
std::optional<HashedFile> HashHeldFile(const platform::FileBeside& file, const platform::WaitTick& tick,
                                       platform::IoTotals base = {});

// Starts hashing `path` on a thread of `work` and returns at once; what it
// found is in the result once work.Done() (or its Await) says the work has ended.
std::shared_ptr<const HashedFile> StartHashing(const std::string& path, DetachedWork& work);

// Starts hashing the file a job's program is writing, read through what
// `file` holds, behind the writer: call WriterEnded on the result once the
// writer has ended; its digest is there once `work` has ended.
std::shared_ptr<FollowedDigest> FollowHeldFile(const platform::FileBeside& file, DetachedWork& work);

// The next bytes of the file a job's program is writing, read through what
// `file` holds, from where the last call ended (a FollowedWriter's reader).
FollowedWriter::ReadNext ReadHeldFileBehindItsWriter(const platform::FileBeside& file);

// Tests only: every read of HashHeldFile and FollowHeldFile fails while this is set, as a read
// error of the disk would make it (no real file on a test machine does).
void FailHeldFileReadsForTests(bool fail) noexcept;

} // namespace vandrel
