#include "engine/job/run_patch_job.h"

#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "engine/integrity/file_digest.h"
#include "engine/integrity/patch_proof.h"
#include "engine/job/job_leftovers.h"
#include "engine/job/job_progress.h"
#include "engine/job/temporary_output.h"
#include "engine/platform/detached_work.h"
#include "engine/platform/errors.h"
#include "engine/platform/paths.h"
#include "engine/texts/encoder_messages.h"
#include "engine/tuning/secondary_compression.h"
#include "engine/tuning/source_window.h"

#include <utility>

namespace vandrel {
namespace {

const JobOutcome kCancelled{JobOutcome::Kind::Cancelled, {}};

// Every path reaches the encoder and the command interpreter exactly, or the
// job does not start.
void CheckPathsOfJob(const JobRequest& request)
{
    for (const std::string* path : {&request.sourcePath, &request.inputPath, &request.outputPath,
                                    &request.workFolder, &request.encoderPath}) {
        if (HasLineBreak(*path))
            throw PlatformError("A file path cannot hold a line break: " + *path);
        if (!platform::PathFitsCodePages(*path))
            throw PlatformError("A file path holds characters the system's code page cannot carry: " + *path);
    }
    for (const std::string* path : {&request.sourcePath, &request.inputPath, &request.outputPath}) {
        if (HoldsColonPastTheDrive(*path, HostPathSyntax()))
            throw PlatformError("A file path names a stream of a file, not a file: " + *path);
    }
}

// The encoder the script names: checked now, not at start-up, and an
// external one held until the job has ended.
std::string EncoderOfJob(const JobRequest& request, platform::HeldInput& held)
{
    std::string encoder = EncoderForJob(request.encoderPath, request.workFolder, held);
    if (HasLineBreak(encoder))
        throw PlatformError("A file path cannot hold a line break: " + encoder);
    return encoder;
}

// The encoder names the file it writes; the user knows it as the output.
std::string NamingTheOutput(std::string line, const std::string& written, const std::string& output)
{
    for (std::size_t at = line.find(written); at != std::string::npos; at = line.find(written, at + output.size()))
        line.replace(at, written.size(), output);
    return line;
}

// Every VCDIFF stream begins with these bytes (RFC 3284, section 4.1). An
// encoder that reports success without them has written no patch, and its
// output must not take the place of a file the user agreed to overwrite.
// Read through the held file, off the calling thread; nullopt when the tick
// stopped the job.
std::optional<bool> HoldsAPatch(const platform::FileBeside& written, const platform::WaitTick& tick)
{
    return ReadDetached<bool>(
        [written] { return platform::FileReader(written).ReadAt(0, kVcdiffMagic.size()) == kVcdiffMagic; }, tick);
}

// The job's output was made from the inputs it hashed, or it is not kept:
// a held input written in place meanwhile changes its stamp too.
void CheckInputsUnchanged(const JobRequest& request)
{
    const std::string* inputs[2] = {&request.sourcePath, &request.inputPath};
    for (int i = 0; i < 2; ++i) {
        if (request.inputStamps[i] && platform::StampOfFile(request.InputReader(i)) != request.inputStamps[i])
            throw InputChangedError(*inputs[i]);
    }
}

// The encoder and the trial of its patch beside it, counted and stopped as one.
class EncoderAndTrial final : public platform::RunningProcesses {
public:
    EncoderAndTrial(platform::RunningProcesses& encoder, PatchTrialBesideEncoder& trial)
        : m_encoder(encoder), m_trial(trial)
    {
    }
    platform::IoTotals SampleIo() override
    {
        const platform::IoTotals encoder = m_encoder.SampleIo();
        const platform::IoTotals trial = m_trial.SampleIo();
        return {encoder.bytesRead + trial.bytesRead, encoder.bytesWritten + trial.bytesWritten};
    }
    void Stop() noexcept override
    {
        m_encoder.Stop();
        m_trial.RequestStop();
    }
    bool Stopped() const noexcept override { return m_encoder.Stopped(); }

private:
    platform::RunningProcesses& m_encoder;
    PatchTrialBesideEncoder& m_trial;
};

// One job's steps, in the order Run takes them. Each step that can end the
// job returns the outcome it ends with; whatever the job leaves is the
// leftovers' to end.
class PatchJob final {
public:
    PatchJob(const JobRequest& request, std::string encoder, TemporaryOutput written, const platform::WaitTick& tick,
             const PatchJobHooks& hooks)
        : m_request(request),
          m_encoder(std::move(encoder)),
          m_tick(tick),
          m_hooks(hooks),
          m_leftovers(request.workFolder, std::move(written))
    {
    }

    JobOutcome Run()
    {
        if (std::optional<JobOutcome> stopped = LookAtTheData())
            return *stopped;
        WriteScriptAndEncoder();
        if (!RunEncoderBesideTrial())
            return kCancelled;
        CheckInputsUnchanged(m_request);
        if (std::optional<JobOutcome> said = EncoderErrorText())
            return *said;
        const std::optional<bool> succeeded = EncoderSucceeded();
        if (!succeeded)
            return kCancelled;
        if (!*succeeded)
            return {JobOutcome::Kind::Failed, {}};
        if (std::optional<JobOutcome> notProven = ProveWhatWasMade())
            return *notProven;
        if (m_hooks.checkOutput) {
            if (std::optional<JobOutcome> verdict = m_hooks.checkOutput(written().file(), m_tick))
                return *verdict;
        }
        written().PutInPlace(m_request.replacing);
        return {JobOutcome::Kind::Succeeded, {}};
    }

    ~PatchJob()
    {
        if (m_confirming)
            m_confirming->Stop();
    }
    PatchJob(const PatchJob&) = delete;
    PatchJob& operator=(const PatchJob&) = delete;

    JobLeftovers& leftovers() noexcept { return m_leftovers; }
    // The job ended with the encoder's own error text.
    bool EncoderSaidIt() const noexcept { return m_encoderSaidIt; }

private:
    TemporaryOutput& written() noexcept { return m_leftovers.output(); }
    bool Making() const noexcept { return m_request.kind == JobKind::MakePatch; }
    bool Proving() const noexcept { return Making() && !m_request.targetDigest.empty(); }
    const std::string& Work() const noexcept { return m_request.workFolder; }

    // Make-patch: the source window that finds data moved anywhere in the
    // original, memory permitting, and LZMA only where it pays on the
    // target's new data. nullopt to go on.
    std::optional<JobOutcome> LookAtTheData()
    {
        if (!Making())
            return std::nullopt;
        const std::string& original = m_request.InputReader(0);
        const std::string& target = m_request.InputReader(1);
        const SourceWindowChoice window = SourceWindowForJob(original, target, m_tick);
        if (window.stopped)
            return kCancelled;
        const SecondaryCompressionChoice secondary = SecondaryCompressionForJob(original, target, m_tick);
        if (secondary.stopped)
            return kCancelled;
        m_sourceWindow = window.window;
        m_withoutSecondaryCompression = secondary.withoutSecondaryCompression;
        return std::nullopt;
    }

    // The script hands the encoder the file itself, never a name in the
    // output's folder that someone else could replace meanwhile.
    void WriteScriptAndEncoder()
    {
        JobRequest scripted = m_request;
        scripted.sourcePath = m_request.InputReader(0);
        scripted.inputPath = m_request.InputReader(1);
        scripted.outputPath = written().writerName();
        scripted.encoderPath = m_encoder;
        scripted.withoutSecondaryCompression = m_withoutSecondaryCompression;
        // A script that could not be written is not the job's (a planted link
        // stays where it was); from the written script on, everything is.
        platform::WriteTextFile(Work() + std::string(kJobScriptName),
                                platform::InterpreterText(JobScriptText(scripted, m_sourceWindow)));
        m_leftovers.ScratchFilesBegin();
        ExtractEncoder(Work());
        if (Proving())
            m_trialDecoder = m_request.trialDecoderPath.empty() ? ExtractTrialDecoder(Work()) : m_request.trialDecoderPath;
    }

    // A made patch is tried as it is written where the file can be followed,
    // else once the encoder has ended. False when the job was stopped.
    bool RunEncoderBesideTrial()
    {
        if (m_hooks.watchOutput)
            m_hooks.watchOutput(written().file());
        PatchTrialBesideEncoder* trial =
            Proving() && platform::HeldFileMayBeFollowed() ? &m_leftovers.StartTrial(m_request, m_trialDecoder) : nullptr;
        bool cancelled = false;
        ExecAndWait(
            Work() + std::string(kJobScriptName), kShowHidden,
            [&](platform::RunningProcesses& running) {
                // The final flush then finds most of the file on the disk already.
                platform::StartWriteBack(written().file());
                if (m_tick && trial) {
                    EncoderAndTrial both(running, *trial);
                    m_tick(both);
                } else if (m_tick) {
                    m_tick(running);
                }
                cancelled = cancelled || running.Stopped();
            },
            &written().file(), -1, m_request.HandedDownInputs(m_handedDownInputs));
        if (trial)
            trial->EncoderEnded();
        return !cancelled;
    }

    // The encoder's first line of messages, unless it ended well and the
    // rebuilt file's digest is the verdict instead (a warning, such as one
    // about a compression its patch names).
    std::optional<JobOutcome> EncoderErrorText()
    {
        const std::string errorText = platform::ReadFirstLine(Work() + std::string(kErrorLogName));
        if (errorText.empty())
            return std::nullopt;
        if (m_hooks.checkOutput && IsSuccessStatus(platform::ReadFirstLine(Work() + std::string(kEventLogName))))
            return std::nullopt;
        m_encoderSaidIt = true;
        // The encoder names the files it was given; the user knows them by their paths.
        const std::string& writer = written().writerName();
        std::string line = NamingTheOutput(
            errorText, writer.empty() ? std::string(kEncoderStandardOutput) : EncoderArgument(writer), m_request.outputPath);
        for (int i = 0; i < 2; ++i) {
            if (!m_request.heldInputs[i].readerName.empty())
                line = NamingTheOutput(line, m_request.heldInputs[i].readerName, i == 0 ? m_request.sourcePath : m_request.inputPath);
        }
        return JobOutcome{JobOutcome::Kind::ErrorText, ShownEncoderLine(line)};
    }

    // The exit status, and for a made patch its first bytes; nullopt when
    // the job was stopped while they were read.
    std::optional<bool> EncoderSucceeded()
    {
        if (!IsSuccessStatus(platform::ReadFirstLine(Work() + std::string(kEventLogName))))
            return false;
        if (!Making())
            return true;
        return HoldsAPatch(written().file(), m_tick);
    }

    // A made patch must rebuild the target's digest when decoded against the
    // original. nullopt when it did, or when it is not tried.
    std::optional<JobOutcome> ProveWhatWasMade()
    {
        if (!Proving())
            return std::nullopt;
        PatchTrialBesideEncoder* trial = m_leftovers.trial();
        const platform::IoTotals before = EncodedTotals();
        StartConfirmingTheOriginal();
        ProofVerdict verdict = ProofVerdict::NotProven;
        std::optional<std::string> tried;  // the digest of the patch the decoder read
        if (trial) {
            verdict = trial->Await(m_tick, before);
            tried = trial->TriedDigest();
        }
        // Without a trial beside the encoder, and where empty windows fed
        // between the patch's own may have misled it, the patch's own bytes
        // alone decide, tried as they lie in the file.
        if (!trial || (verdict == ProofVerdict::NotProven && trial->Filled())) {
            const std::optional<HashedFile> lying = HashHeldFile(written().file(), m_tick, before);
            if (!lying)
                return kCancelled;
            tried = lying->digest;
            verdict = ProveMadePatch(m_request, m_trialDecoder, written().file(), m_tick, before);
        }
        if (verdict == ProofVerdict::Stopped)
            return kCancelled;
        if (verdict == ProofVerdict::NotProven)
            return JobOutcome{JobOutcome::Kind::NotProven, {}};
        // Every process of the encoder and the trial has ended: the bytes
        // that take the patch's name must be those that were tried.
        const std::optional<HashedFile> kept = HashHeldFile(written().file(), m_tick, before);
        if (!kept)
            return kCancelled;
        if (!kept->digest || !tried || *kept->digest != *tried)
            return JobOutcome{JobOutcome::Kind::NotProven, {}};
        CheckInputsUnchanged(m_request);
        return ConfirmTheOriginal();
    }

    // What the job has read and written once its encoder has ended, as the
    // command's progress plans it.
    platform::IoTotals EncodedTotals() const
    {
        const ProgressPlan encoded = PlanFor(m_request.kind, platform::FileSize(m_request.InputReader(0)).value_or(0),
                                             platform::FileSize(m_request.InputReader(1)).value_or(0));
        return {encoded.bytesToRead, encoded.bytesToWrite};
    }

    // The same once the trial has decoded: the original read again, about
    // the target written.
    platform::IoTotals TotalsSoFar() const
    {
        platform::IoTotals totals = EncodedTotals();
        totals.bytesRead += platform::FileSize(m_request.InputReader(0)).value_or(0);
        totals.bytesWritten += platform::FileSize(m_request.InputReader(1)).value_or(0);
        return totals;
    }

    // The original is hashed once more once the encoder has read it (from
    // the cache, mostly, and beside the end of the trial): a change that left
    // its stamp alone, made while the encoder read it, fails the job instead
    // of giving a patch of another original.
    void StartConfirmingTheOriginal()
    {
        if (m_request.sourceDigest.empty())
            return;
        m_confirming = DetachedWork::Create(TotalsSoFar());
        m_confirmedOriginal = StartHashing(m_request.InputReader(0), *m_confirming);
    }

    // nullopt when the original still has its digest.
    std::optional<JobOutcome> ConfirmTheOriginal()
    {
        if (!m_confirming)
            return std::nullopt;
        const std::shared_ptr<DetachedWork> confirming = std::exchange(m_confirming, nullptr);
        if (!confirming->Await(m_tick))
            return kCancelled;
        if (m_confirmedOriginal->digest != m_request.sourceDigest ||
            (m_request.inputStamps[0] && m_confirmedOriginal->stamp != m_request.inputStamps[0]))
            throw InputChangedError(m_request.sourcePath);
        return std::nullopt;
    }

    const JobRequest& m_request;
    const std::string m_encoder;
    const platform::WaitTick& m_tick;
    const PatchJobHooks& m_hooks;
    JobLeftovers m_leftovers;
    std::optional<std::uint64_t> m_sourceWindow;
    bool m_withoutSecondaryCompression = false;
    std::string m_trialDecoder;
    std::intptr_t m_handedDownInputs[2] = {-1, -1};
    // The original's second hash, while it runs; stopped should the job end first.
    std::shared_ptr<DetachedWork> m_confirming;
    std::shared_ptr<const HashedFile> m_confirmedOriginal;
    bool m_encoderSaidIt = false;
};

} // namespace

void RunPatchJob(const JobRequest& request, const ReportStep& report, const platform::WaitTick& tick,
                 const PatchJobHooks& hooks)
{
    CheckPathsOfJob(request);
    platform::ScopedHeldInput heldEncoder;
    std::string encoder = EncoderOfJob(request, heldEncoder.input);
    // The encoder writes into a file of its own beside the output, which
    // takes the output's place only when the job has succeeded.
    std::string reason;
    std::optional<TemporaryOutput> written = TemporaryOutput::Create(request.outputPath, reason);
    if (!written) {
        // No job can write there: the user hears what the encoder would have said.
        report(JobOutcome{JobOutcome::Kind::ErrorText, OutputOpenFailedLine(request.outputPath, reason)});
        return;
    }
    PatchJob job(request, std::move(encoder), std::move(*written), tick, hooks);
    JobOutcome outcome = job.Run();
    if (outcome.kind != JobOutcome::Kind::Succeeded && hooks.reviewFailure) {
        // Another verdict may stand for the job's own; whatever it needs of
        // the job's processes and output ends first.
        job.leftovers().EndProcessesAndOutput();
        if (std::optional<JobOutcome> instead = hooks.reviewFailure(outcome, tick))
            outcome = *instead;
    }
    if (outcome.kind == JobOutcome::Kind::ErrorText && job.EncoderSaidIt()) {
        // The encoder's messages are still there while its error text is shown.
        job.leftovers().KeepExtractedEncoder();
        job.leftovers().EndProcessesAndOutput();
        report(outcome);
        return;
    }
    job.leftovers().End();
    report(outcome);
}

void RunPatchJob(const JobRequest& request, const ReportStep& report, const platform::WaitTick& tick,
                 const OutputCheck& checkOutput, const OutputWatch& watchOutput)
{
    RunPatchJob(request, report, tick, PatchJobHooks{checkOutput, watchOutput, {}});
}

} // namespace vandrel
