#include "engine/integrity/patch_proof.h"

#include "engine/platform/detached_work.h"
#include "engine/integrity/file_digest.h"
#include "engine/integrity/followed_digest.h"
#include "engine/integrity/vcdiff_framing.h"
#include "engine/encoder/work_folder.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace vandrel {
namespace {

// The job's processes of this phase, counted on top of what the job did
// before, so that its one share runs on over the proof.
class CountedOnTop final : public platform::RunningProcesses {
public:
    CountedOnTop(platform::RunningProcesses& running, platform::IoTotals before) : m_running(running), m_before(before) {}

    platform::IoTotals SampleIo() override
    {
        platform::IoTotals sample = m_running.SampleIo();
        sample.bytesRead += m_before.bytesRead;
        sample.bytesWritten += m_before.bytesWritten;
        return sample;
    }
    void Stop() noexcept override { m_running.Stop(); }
    bool Stopped() const noexcept override { return m_running.Stopped(); }

private:
    platform::RunningProcesses& m_running;
    platform::IoTotals m_before;
};

// The decoder reads its patch in blocks and decodes nothing of a block until
// it has the whole of it, or the end. Fed as the encoder writes, it is given
// the smallest blocks it takes, and when it has caught up with the encoder
// its block is filled up with windows that hold nothing.
constexpr std::uint32_t kFedBlock = 16384;

// Writes the decoder's script: `patch` (by the name the decoder opens it by)
// against the original, into `sink`.
std::string WriteProofScript(const JobRequest& request, const std::string& encoder, const std::string& patch,
                             const std::string& sink, std::optional<std::uint32_t> inputBlock)
{
    const JobRequest decode{JobKind::ApplyPatch, request.InputReader(0), patch, sink, false, request.workFolder, encoder};
    const std::string scriptPath = request.workFolder + std::string(kProofScriptName);
    // Decoded as any user decodes it: the encoder's own environment variable
    // could add options that make a bad patch pass.
    const JobScriptSettings settings{kProofErrorLogName, kProofEventLogName, inputBlock, true};
    platform::WriteTextFile(scriptPath, platform::InterpreterText(JobScriptText(decode, std::nullopt, settings)));
    return scriptPath;
}

// Empty windows enough to take a decoder that has read `fed` bytes in
// kFedBlock blocks past the end of its current block.
std::string EmptyWindowsToBlockEnd(std::uint64_t fed)
{
    const std::uint64_t missing = kFedBlock - fed % kFedBlock;
    const std::uint64_t windows = (missing + VcdiffFraming::kEmptyWindow.size() - 1) / VcdiffFraming::kEmptyWindow.size();
    std::string empty;
    empty.reserve(windows * VcdiffFraming::kEmptyWindow.size());
    for (std::uint64_t i = 0; i < windows; ++i)
        empty += VcdiffFraming::kEmptyWindow;
    return empty;
}

bool DecoderRebuiltTheTarget(const JobRequest& request, const FollowedDigest& rebuilt)
{
    const std::string status = platform::ReadFirstLine(request.workFolder + std::string(kProofEventLogName));
    const std::optional<std::string> digest = rebuilt.Digest();
    return IsSuccessStatus(status) && digest && *digest == request.targetDigest;
}

} // namespace

ProofVerdict ProveMadePatch(const JobRequest& request, const std::string& encoder,
                            const platform::FileBeside& patch, const platform::WaitTick& tick,
                            platform::IoTotals before)
{
    const auto sink = std::make_shared<platform::JobSink>(request.workFolder);
    const std::shared_ptr<DetachedWork> hashing = DetachedWork::Create(before);
    const std::shared_ptr<FollowedDigest> rebuilt =
        FollowedDigest::Start(*hashing, [sink](std::span<char> buffer) { return sink->Read(buffer); });
    // However this ends, the reading thread comes to an end of its own.
    struct EndOfWriting {
        platform::JobSink& sink;
        FollowedDigest& rebuilt;
        ~EndOfWriting()
        {
            sink.CloseWritingEnd();
            rebuilt.WriterEnded();
        }
    } endOfWriting{*sink, *rebuilt};
    struct StopUnlessAwaited {
        DetachedWork& hashing;
        bool awaited = false;
        ~StopUnlessAwaited()
        {
            if (!awaited)
                hashing.Stop();
        }
    } stopUnlessAwaited{*hashing};

    const std::string scriptPath =
        WriteProofScript(request, encoder, patch.readerName, sink->writerName(), std::nullopt);
    std::intptr_t original[2] = {-1, -1};
    bool stopped = false;
    ExecAndWait(
        scriptPath, kShowHidden,
        [&](platform::RunningProcesses& running) {
            CountedOnTop counted(running, before);
            if (tick)
                tick(counted);
            stopped = stopped || running.Stopped();
        },
        &patch, sink->handedDown(), request.HandedDownInputs(original, true));
    sink->CloseWritingEnd();
    rebuilt->WriterEnded();
    stopUnlessAwaited.awaited = true;
    if (stopped) {
        // The writer is gone, so the reader ends at once; once it has, the
        // sink is let go of (on Windows its scratch file goes with it).
        hashing->Stop();
        hashing->AwaitTasks();
        return ProofVerdict::Stopped;
    }
    if (!hashing->Await(tick))
        return ProofVerdict::Stopped;
    return DecoderRebuiltTheTarget(request, *rebuilt) ? ProofVerdict::Proven : ProofVerdict::NotProven;
}

// What the job's thread and the trial's threads share; each thread holds a
// share, so that a reader let go of finds everything it touches still there.
struct PatchTrialBesideEncoder::Shared {
    JobRequest request;
    std::string scriptPath;
    // The follower and the hash: may be let go of.
    std::shared_ptr<DetachedWork> reading = DetachedWork::Create();
    // The decoder's runner: always awaited, as its stop is quick.
    std::shared_ptr<DetachedWork> decoding = DetachedWork::Create();
    std::shared_ptr<platform::JobFeed> feed = std::make_shared<platform::JobFeed>();
    std::shared_ptr<platform::JobSink> sink;
    FollowedWriter encoderWriting;
    std::shared_ptr<FollowedDigest> rebuilt;
    std::atomic<std::uint64_t> decoderRead{0};
    std::atomic<std::uint64_t> decoderWritten{0};
    // Empty windows were fed between the patch's own.
    std::atomic<bool> filled{false};
    // The patch's own bytes as they were fed to the decoder (the follower's
    // until it has ended).
    RunningDigest fedDigest;

    std::mutex mutex;
    bool ended = false;  // no decoder starts any more
    bool decoderStarted = false;

    // From the follower, once the patch's first bytes are there: false when
    // the trial has ended meanwhile.
    bool StartDecoder(const std::shared_ptr<Shared>& self)
    {
        const std::lock_guard lock(mutex);
        if (ended)
            return false;
        decoding->Start([self](DetachedWork& work) { self->RunDecoder(work); });
        decoderStarted = true;
        return true;
    }

    void RunDecoder(DetachedWork& work)
    {
        // However the decoder ends, the hash reaches the end of what it wrote,
        // and a follower waiting on a full feed fails.
        struct Ends {
            Shared& shared;
            ~Ends()
            {
                shared.sink->CloseWritingEnd();
                shared.feed->CloseReadingEnd();
            }
        } ends{*this};
        // Handed down as a held file is: the decoder opens it by its name.
        const platform::FileBeside fed{{}, feed->readerName(), feed->readerName(), feed->handedDown(), -1};
        std::intptr_t original[2] = {-1, -1};
        ExecAndWait(
            scriptPath, kShowHidden,
            [&](platform::RunningProcesses& running) {
                const platform::IoTotals io = running.SampleIo();
                decoderRead.store(io.bytesRead, std::memory_order_relaxed);
                decoderWritten.store(io.bytesWritten, std::memory_order_relaxed);
                if (work.Stopped())
                    running.Stop();
            },
            &fed, sink->handedDown(), request.HandedDownInputs(original, true));
    }

    // The follower has ended: without a decoder, none will start, and the
    // hash ends on what nobody wrote.
    void FollowingEnded()
    {
        feed->CloseWritingEnd();
        const std::lock_guard lock(mutex);
        if (!decoderStarted) {
            ended = true;
            sink->CloseWritingEnd();
        }
    }
};

PatchTrialBesideEncoder::PatchTrialBesideEncoder(const JobRequest& request, const std::string& encoder,
                                                 const platform::FileBeside& patch)
    : m_shared(std::make_shared<Shared>())
{
    Shared& shared = *m_shared;
    shared.request = request;
    shared.sink = std::make_shared<platform::JobSink>(request.workFolder);
    shared.scriptPath =
        WriteProofScript(request, encoder, shared.feed->readerName(), shared.sink->writerName(), kFedBlock);
    const std::shared_ptr<platform::JobSink> sink = shared.sink;
    shared.rebuilt = FollowedDigest::Start(*shared.reading, [sink](std::span<char> buffer) { return sink->Read(buffer); });
    // A read of the pipe waits for bytes, and finds none only at its end.
    shared.rebuilt->WriterEnded();

    FollowedWriter::ReadNext readPatch = ReadHeldFileBehindItsWriter(patch);
    try {
        shared.reading->Start([self = m_shared, readPatch = std::move(readPatch)](DetachedWork& work) {
            struct Ended {
                Shared& shared;
                ~Ended() { shared.FollowingEnded(); }
            } ended{*self};
            std::string start;  // the first bytes, until they show a patch
            bool decoding = false;
            VcdiffFraming framing;
            std::uint64_t fed = 0;  // the patch's bytes and the empty windows
            bool fedSinceFilled = false;
            const auto feed = [&](std::span<const char> bytes) {
                self->fedDigest.Take(bytes);
                framing.Take(bytes);
                fed += bytes.size();
                fedSinceFilled = true;
                return self->feed->Write(bytes);
            };
            self->encoderWriting.Follow(
                readPatch,
                [&](std::span<const char> bytes) {
                    if (decoding)
                        return feed(bytes);
                    start.append(bytes.data(), bytes.size());
                    if (start.size() < kVcdiffMagic.size())
                        return true;
                    // Anything else is no patch, which the job finds itself.
                    if (!start.starts_with(kVcdiffMagic) || !self->StartDecoder(self))
                        return false;
                    decoding = true;
                    const bool written = feed(start);
                    start = std::string();
                    return written;
                },
                work,
                [&] {
                    // Only between two windows, and once for what came since
                    // the last time: the decoder then rebuilds everything the
                    // encoder has written so far, nothing more.
                    if (!decoding || !fedSinceFilled || !framing.AtWindowStart())
                        return true;
                    const std::string empty = EmptyWindowsToBlockEnd(fed);
                    fed += empty.size();
                    fedSinceFilled = false;
                    self->filled.store(true);
                    return self->feed->Write(empty);
                });
        });
    } catch (...) {
        End();
        throw;
    }
}

PatchTrialBesideEncoder::~PatchTrialBesideEncoder()
{
    End();
    // Whichever way the job ended, its decoder's script and logs go with it
    // (a decoder that never started leaves its script).
    DeleteScratchFiles(m_shared->request.workFolder, {kProofScriptName, kProofErrorLogName, kProofEventLogName});
}

platform::IoTotals PatchTrialBesideEncoder::SampleIo() const noexcept
{
    return {m_shared->decoderRead.load(std::memory_order_relaxed),
            m_shared->decoderWritten.load(std::memory_order_relaxed)};
}

bool PatchTrialBesideEncoder::Filled() const noexcept
{
    return m_shared->filled.load();
}

std::string PatchTrialBesideEncoder::TriedDigest() const
{
    return m_shared->fedDigest.Hex();
}

void PatchTrialBesideEncoder::RequestStop() noexcept
{
    m_shared->reading->Stop();
    m_shared->decoding->Stop();
}

void PatchTrialBesideEncoder::EncoderEnded() noexcept
{
    m_shared->encoderWriting.WriterEnded();
}

void PatchTrialBesideEncoder::End() noexcept
{
    Shared& shared = *m_shared;
    {
        const std::lock_guard lock(shared.mutex);
        shared.ended = true;
    }
    RequestStop();
    shared.encoderWriting.WriterEnded();
    // Its runner stops the decoder on its next look; a stopped process is
    // gone at once.
    shared.decoding->AwaitTasks();
    // No decoder runs or will: the hash comes to the end.
    shared.sink->CloseWritingEnd();
}

ProofVerdict PatchTrialBesideEncoder::Await(const platform::WaitTick& tick, platform::IoTotals encoded)
{
    class Counted final : public platform::RunningProcesses {
    public:
        Counted(PatchTrialBesideEncoder& trial, platform::IoTotals encoded) : m_trial(trial), m_encoded(encoded) {}
        platform::IoTotals SampleIo() override
        {
            const platform::IoTotals decoder = m_trial.SampleIo();
            return {m_encoded.bytesRead + decoder.bytesRead, m_encoded.bytesWritten + decoder.bytesWritten};
        }
        void Stop() noexcept override { m_trial.RequestStop(); }
        bool Stopped() const noexcept override { return m_trial.m_shared->reading->Stopped(); }

    private:
        PatchTrialBesideEncoder& m_trial;
        platform::IoTotals m_encoded;
    } counted(*this, encoded);

    Shared& shared = *m_shared;
    // The follower and the hash end once the decoder has written its last.
    const bool finished = shared.reading->Await([&](platform::RunningProcesses&) {
        if (tick)
            tick(counted);
    });
    if (!finished) {
        End();
        return ProofVerdict::Stopped;
    }
    // Its runner has only its descriptors left to close.
    shared.decoding->AwaitTasks();
    return DecoderRebuiltTheTarget(shared.request, *shared.rebuilt) ? ProofVerdict::Proven : ProofVerdict::NotProven;
}

} // namespace vandrel
