#include "engine/patch_proof.h"

#include "engine/detached_work.h"
#include "engine/followed_digest.h"
#include "engine/work_folder.h"

#include <memory>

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

} // namespace

ProofVerdict ProveMadePatch(const JobRequest& request, const std::string& encoder,
                            const platform::FileBeside& patch, const platform::WaitTick& tick,
                            platform::IoTotals before)
{
    const std::string& work = request.workFolder;
    const auto sink = std::make_shared<platform::JobSink>(work);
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

    JobRequest decode{JobKind::ApplyPatch, request.sourcePath, patch.writerName, sink->writerName(), false, work,
                      encoder};
    const std::string scriptPath = work + std::string(kJobScriptName);
    platform::WriteTextFile(scriptPath, platform::InterpreterText(JobScriptText(decode)));
    bool stopped = false;
    ExecAndWait(
        scriptPath, kShowHidden,
        [&](platform::RunningProcesses& running) {
            CountedOnTop counted(running, before);
            if (tick)
                tick(counted);
            stopped = stopped || running.Stopped();
        },
        &patch, sink->handedDown());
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

    const std::string status = platform::ReadFirstLine(work + std::string(kEventLogName));
    const std::optional<std::string> digest = rebuilt->Digest();
    if (IsSuccessStatus(status) && digest && *digest == request.targetDigest)
        return ProofVerdict::Proven;
    return ProofVerdict::NotProven;
}

} // namespace vandrel
