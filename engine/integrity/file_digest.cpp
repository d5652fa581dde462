/*
 * Computes BLAKE3 digests of bytes in memory, of bytes taken piece by piece, and of whole files
 * read on threads of a DetachedWork while the caller waits through a tick. For each file, a path
 * or held file becomes an opener that HashOneFile calls on the reading thread. HashOneFile reads 1
 * MiB pieces from offset zero until a short read, and keeps the digest only if the file's stamp
 * has not changed. HashFiles and HashHeldFile give every file its own thread through HashAll,
 * while HashManyFiles lets a few threads pull indexes from a shared counter. Results live in
 * shared storage, so threads that outlive a stopped wait still write somewhere valid.
 */
#include "engine/integrity/file_digest.h"

#include "engine/platform/detached_work.h"
#include "engine/integrity/followed_digest.h"

#include <blake3.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vandrel {
namespace {

// Large reads keep the AVX-512 and AVX2 code fed with many chunks at a time.
constexpr std::size_t kReadSize = 1 << 20;

// Read once, when a held-file hash or follow is set up; the value is captured then, so changing it
// later does not affect work already started.
std::atomic<bool> g_failHeldFileReads{false};

using OpenReader = std::function<std::unique_ptr<platform::FileReader>()>;

// Runs on a reading thread: `open` owns copies of what it opens.
HashedFile HashOneFile(const OpenReader& open, bool failReads, DetachedWork& work)
{
    // Returned as is on every early exit: no stamp when nothing opened, or a stamp but no digest
    // when reading failed, was stopped or saw the stamp change.
    HashedFile hashed;
    const std::unique_ptr<platform::FileReader> reader = open();
    if (!reader || !reader->IsOpen())
        return hashed;
    // Taken before the first read, so that a write during reading shows as a different stamp at
    // the end.
    hashed.stamp = reader->Stamp();
    const std::unique_ptr<char[]> buffer(new char[kReadSize]);
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    std::uint64_t offset = 0;
    for (;;) {
        if (work.Stopped())
            return hashed;
        std::optional<std::size_t> got = reader->ReadInto(offset, {buffer.get(), kReadSize});
        // The test flag turns every read into a failure, so the file keeps its stamp but gets no
        // digest.
        if (failReads)
            got.reset();
        if (!got)
            return hashed;
        blake3_hasher_update(&hasher, buffer.get(), *got);
        // Counting as it goes lets the waiting thread's tick sample `base` plus the bytes hashed
        // so far.
        work.CountRead(*got);
        offset += *got;
        // A short read, zero included, ends the file: 2.5 MiB reads as 1, 1 and then 0.5 MiB,
        // while a file of exactly 1 MiB needs a second read that returns 0.
        if (*got < kReadSize)
            break;
    }
    // Bytes read while the file was being written are no digest of it.
    if (!hashed.stamp || reader->Stamp() != hashed.stamp)
        return hashed;
    Digest digest;
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    hashed.digest = DigestHex(digest);
    return hashed;
}

// Each task writes only its own slot `i`, so the vector needs no lock. Returns nullopt when Await
// reports that the tick stopped the work; otherwise a copy of the results, in the openers' order.
std::optional<std::vector<HashedFile>> HashAll(std::vector<OpenReader> openers, const platform::WaitTick& tick,
                                               platform::IoTotals base, bool failReads = false)
{
    const std::shared_ptr<DetachedWork> work = DetachedWork::Create(base);
    // The threads write here, and may outlive this call when it is stopped.
    const auto results = std::make_shared<std::vector<HashedFile>>(openers.size());
    for (std::size_t i = 0; i < openers.size(); ++i) {
        work->Start([results, i, failReads, open = std::move(openers[i])](DetachedWork& self) {
            (*results)[i] = HashOneFile(open, failReads, self);
        });
    }
    if (!work->Await(tick))
        return std::nullopt;
    return *results;
}

} // namespace

Digest Blake3Of(std::span<const unsigned char> bytes)
{
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    Digest digest;
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    return digest;
}

struct RunningDigest::State {
    blake3_hasher hasher;
};

RunningDigest::RunningDigest() : m_state(std::make_unique<State>())
{
    blake3_hasher_init(&m_state->hasher);
}

RunningDigest::~RunningDigest() = default;

void RunningDigest::Take(std::span<const char> bytes) noexcept
{
    blake3_hasher_update(&m_state->hasher, bytes.data(), bytes.size());
}

std::string RunningDigest::Hex() const
{
    Digest digest;
    // blake3_hasher_finalize leaves the hasher as it was, so Hex can be called again, and more
    // bytes taken afterwards.
    blake3_hasher_finalize(&m_state->hasher, digest.data(), digest.size());
    return DigestHex(digest);
}

std::string DigestHex(const Digest& digest)
{
    // Each byte gives two digits, high nibble first: 0x3a gives "3a".
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0f];
    }
    return hex;
}

std::optional<std::vector<HashedFile>> HashFiles(std::span<const std::string> paths, const platform::WaitTick& tick,
                                                 platform::IoTotals base)
{
    std::vector<OpenReader> openers;
    for (const std::string& path : paths)
        openers.push_back([path] { return std::make_unique<platform::FileReader>(path); });
    return HashAll(std::move(openers), tick, base);
}

std::optional<std::vector<HashedFile>> HashManyFiles(std::span<const std::string> paths,
                                                     const platform::WaitTick& tick, platform::IoTotals base,
                                                     unsigned threads)
{
    const std::shared_ptr<DetachedWork> work = DetachedWork::Create(base);
    // Shared with the threads, which may outlive this call when it is stopped.
    struct Shared {
        std::vector<std::string> paths;
        std::vector<HashedFile> results;
        std::atomic<std::size_t> next{0};
    };
    const auto shared = std::make_shared<Shared>();
    shared->paths.assign(paths.begin(), paths.end());
    shared->results.resize(paths.size());
    // Starts min(threads, paths.size()) tasks; with `threads` at zero, no task starts and each
    // entry keeps its default, with neither stamp nor digest.
    for (unsigned t = 0; t < threads && t < paths.size(); ++t) {
        work->Start([shared](DetachedWork& self) {
            // Each post-increment hands out a distinct index, so every path is hashed by one
            // thread only. For example, two threads on three paths take 0 and 1, and whichever
            // finishes first takes 2.
            for (std::size_t i = shared->next++; i < shared->paths.size() && !self.Stopped(); i = shared->next++) {
                const std::string& path = shared->paths[i];
                shared->results[i] =
                    HashOneFile([&path] { return std::make_unique<platform::FileReader>(path); }, false, self);
            }
        });
    }
    if (!work->Await(tick))
        return std::nullopt;
    return shared->results;
}

std::optional<HashedFile> HashHeldFile(const platform::FileBeside& file, const platform::WaitTick& tick,
                                       platform::IoTotals base)
{
    std::vector<OpenReader> openers;
    openers.push_back([file] { return std::make_unique<platform::FileReader>(file); });
    std::optional<std::vector<HashedFile>> hashed =
        HashAll(std::move(openers), tick, base, g_failHeldFileReads.load());
    if (!hashed)
        return std::nullopt;
    // HashAll returns one entry per opener, and there is exactly one opener.
    return hashed->front();
}

std::shared_ptr<const HashedFile> StartHashing(const std::string& path, DetachedWork& work)
{
    const auto result = std::make_shared<HashedFile>();
    // The task holds its own copy of `path` and a share of `result`, so both outlive this call;
    // read the result only after the work has ended.
    work.Start([result, path](DetachedWork& self) {
        *result = HashOneFile([&path] { return std::make_unique<platform::FileReader>(path); }, false, self);
    });
    return result;
}

FollowedWriter::ReadNext ReadHeldFileBehindItsWriter(const platform::FileBeside& file)
{
    // Opened here, while the file is surely held: the thread reads only
    // through its own descriptor (handle) of that very file.
    const auto reader = std::make_shared<platform::FileReader>(file);
    const bool failReads = g_failHeldFileReads.load();
    // `offset` lives in the mutable lambda, so each call goes on where the last one ended, and a
    // failed read leaves it unchanged.
    return [reader, failReads, offset = std::uint64_t{0}](std::span<char> buffer) mutable -> std::optional<std::size_t> {
        if (!reader->IsOpen() || failReads)
            return std::nullopt;
        const std::optional<std::size_t> got = reader->ReadInto(offset, buffer);
        if (got)
            offset += *got;
        return got;
    };
}

std::shared_ptr<FollowedDigest> FollowHeldFile(const platform::FileBeside& file, DetachedWork& work)
{
    return FollowedDigest::Start(work, ReadHeldFileBehindItsWriter(file));
}

void FailHeldFileReadsForTests(bool fail) noexcept
{
    g_failHeldFileReads.store(fail);
}

} // namespace vandrel
