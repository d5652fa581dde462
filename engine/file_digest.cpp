/*
 * Computes BLAKE3 digests of byte spans and of whole files, hashing each file on its own thread
 * while the calling thread keeps ticking. HashFiles starts one jthread per path, and each thread
 * runs HashOneFile. HashOneFile reads 1 MiB blocks, counts them into the shared HashingWork, and
 * gives up once Stop has been called. The tick sees that HashingWork as the job's running work: it
 * samples the bytes read and can stop every thread at once. Results are gathered under a mutex,
 * and each wait is capped at kTickInterval so that the tick still runs while no file finishes.
 */
#include "engine/file_digest.h"

#include <blake3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace vandrel {
namespace {

// Large reads keep the AVX-512 and AVX2 code fed with many chunks at a time.
constexpr std::size_t kReadSize = 1 << 20;
// The longest wait between two ticks while no hashing thread finishes.
constexpr std::chrono::milliseconds kTickInterval{30};

// The hashing threads seen as the job's running work: what they have read,
// and a stop that every thread sees before its next read.
class HashingWork final : public platform::RunningProcesses {
public:
    explicit HashingWork(platform::IoTotals base) : m_base(base) {}

    platform::IoTotals SampleIo() override
    {
        // Relaxed ordering is enough for a progress figure, and the written total stays at the
        // base because hashing writes nothing.
        return {m_base.bytesRead + m_bytesRead.load(std::memory_order_relaxed), m_base.bytesWritten};
    }
    void Stop() noexcept override { m_stopped.store(true); }
    bool Stopped() const noexcept override { return m_stopped.load(); }

    void CountRead(std::size_t bytes) { m_bytesRead.fetch_add(bytes, std::memory_order_relaxed); }

private:
    platform::IoTotals m_base;
    std::atomic<std::uint64_t> m_bytesRead{0};
    std::atomic<bool> m_stopped{false};
};

std::optional<std::string> HashOneFile(const std::string& path, HashingWork& work)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    // Unbuffered, because every read already asks for a whole kReadSize block, so a stdio buffer
    // would only add a copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadSize]);
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    bool complete = false;
    // Checked before each read, so after a stop each thread reads at most one more block.
    while (!work.Stopped()) {
        const std::size_t got = std::fread(buffer.get(), 1, kReadSize, file);
        blake3_hasher_update(&hasher, buffer.get(), got);
        work.CountRead(got);
        // A short read ends the loop, and only end of file without a read error counts as
        // complete. A file of exactly 2 MiB fills two blocks; a third read then returns 0 bytes
        // and sets end of file.
        if (got < kReadSize) {
            complete = std::feof(file) && !std::ferror(file);
            break;
        }
    }
    std::fclose(file);
    // A stopped loop also lands here with complete false, so a stopped file never yields a digest.
    if (!complete)
        return std::nullopt;
    Digest digest;
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    return DigestHex(digest);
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

std::string DigestHex(const Digest& digest)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0f];
    }
    return hex;
}

std::optional<std::vector<std::optional<std::string>>> HashFiles(std::span<const std::string> paths,
                                                                 const platform::WaitTick& tick,
                                                                 platform::IoTotals base)
{
    HashingWork work(base);
    std::vector<std::optional<std::string>> digests(paths.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = paths.size();
    std::vector<std::jthread> threads;
    threads.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Each thread fills only its own slot, but it does so under the mutex so that the waiting
        // loop sees the slot and running change together.
        threads.emplace_back([&, i] {
            std::optional<std::string> digest = HashOneFile(paths[i], work);
            const std::lock_guard lock(mutex);
            digests[i] = std::move(digest);
            --running;
            finished.notify_all();
        });
    }
    for (;;) {
        {
            std::unique_lock lock(mutex);
            // The wait returns true once running reaches zero; otherwise the lock is released
            // before the tick runs, so threads can report in the meantime.
            if (finished.wait_for(lock, kTickInterval, [&] { return running == 0; }))
                break;
        }
        if (tick) {
            try {
                tick(work);
            } catch (...) {
                // The threads must not read on for an error that ends the job.
                work.Stop();
                throw;
            }
        }
    }
    // Clearing the vector joins each jthread; every thread has already reported, because running
    // reached zero.
    threads.clear();
    // Reached when a tick called Stop without throwing; digests that finished before the stop are
    // discarded as well.
    if (work.Stopped())
        return std::nullopt;
    return digests;
}

} // namespace vandrel
