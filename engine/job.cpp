#include "engine/job.h"

#include "engine/detached_work.h"
#include "engine/encoder_messages.h"
#include "engine/errors.h"
#include "engine/job_progress.h"
#include "engine/patch_proof.h"
#include "engine/paths.h"
#include "engine/script_quoting.h"
#include "engine/secondary_compression.h"
#include "engine/source_window.h"
#include "engine/temporary_output.h"
#include "engine/work_folder.h"

namespace vandrel {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool EndsWithScriptExtension(const std::string& commandLine)
{
    constexpr std::string_view extension = ".cmd";
    if (commandLine.size() < extension.size())
        return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        char c = commandLine[commandLine.size() - extension.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != extension[i])
            return false;
    }
    return true;
}

// A relative path that begins with "-" would be read by the encoder as an
// option; "./" in front keeps it a name.
std::string EncoderArgument(const std::string& path)
{
    if (path.starts_with('-'))
        return "./" + path;
    return path;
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

// The job's output was made from the inputs it hashed, or it is not kept.
void CheckInputsUnchanged(const JobRequest& request)
{
    const std::string* inputs[2] = {&request.sourcePath, &request.inputPath};
    for (int i = 0; i < 2; ++i) {
        if (request.inputStamps[i] && platform::StampOfFile(*inputs[i]) != request.inputStamps[i])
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

} // namespace

bool HasLineBreak(const std::string& path) noexcept
{
    return path.find_first_of("\r\n") != std::string::npos;
}

std::string JobScriptText(const JobRequest& request, std::optional<std::uint64_t> sourceWindow,
                          const JobScriptSettings& settings)
{
    std::string script;
    if (!request.overwrite)
        script.append("@echo off").append(kLineEnd);
    script += QuotedScriptPath(request.encoderPath);
    if (request.kind == JobKind::MakePatch) {
        script += " -f -e ";
        if (sourceWindow)
            script += "-B " + std::to_string(*sourceWindow) + " ";
        if (request.withoutSecondaryCompression)
            script += "-S none ";
        // "-A=" takes every text after it as the header, even one that begins
        // with "-" or "=" (3.0.11 strips the one "=" and reads no further).
        if (!request.applicationHeader.empty())
            script += QuotedScriptPath("-A=" + request.applicationHeader) + " ";
        script += "-s ";
    } else {
        script += " -f -d ";
        if (settings.inputBlock)
            script += "-W " + std::to_string(*settings.inputBlock) + " ";
        script += "-s ";
    }
    script += QuotedScriptPath(EncoderArgument(request.sourcePath)) + " " +
              QuotedScriptPath(EncoderArgument(request.inputPath)) + " " +
              QuotedScriptPath(EncoderArgument(request.outputPath));
    script += " 2>" + QuotedScriptPath(request.workFolder + std::string(settings.errors));
    script.append(kLineEnd);
    script += "echo %ERRORLEVEL% >" + QuotedScriptPath(request.workFolder + std::string(settings.events));
    script.append(kLineEnd);
    script.append("del %0").append(kLineEnd);
    return script;
}

void RunPatchJob(const JobRequest& request, const ReportStep& report, const platform::WaitTick& tick,
                 const OutputCheck& checkOutput, const OutputWatch& watchOutput)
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
    // Checked now, not at start-up; the script names what passed the check.
    const std::string encoder = EncoderForJob(request.encoderPath, request.workFolder);
    if (HasLineBreak(encoder))
        throw PlatformError("A file path cannot hold a line break: " + encoder);

    // The encoder writes into a file of its own beside the output, which
    // takes the output's place only when the job has succeeded.
    std::string reason;
    std::optional<TemporaryOutput> written = TemporaryOutput::Create(request.outputPath, reason);
    if (!written) {
        // No job can write there: the user hears what the encoder would have said.
        report(JobOutcome{JobOutcome::Kind::ErrorText, OutputOpenFailedLine(request.outputPath, reason)});
        return;
    }
    // Should this process be ended before the job is (even during the look
    // at the data below, minutes over a large original), the next start
    // removes the file (if it is still that file).
    const std::string& work = request.workFolder;
    const std::string notePath = work + std::string(kUnfinishedOutputNoteName);
    platform::NoteFileBeside(notePath, written->file());
    struct NoteRemoval {
        const std::string& path;
        ~NoteRemoval() { platform::DeleteFileQuietly(path); }
    } noteRemoval{notePath};
    // The encoder is handed the file itself, never a name in the output's
    // folder that someone else could replace meanwhile.
    JobRequest scripted = request;
    scripted.outputPath = written->writerName();
    scripted.encoderPath = encoder;
    // Data that moved anywhere in the original is found when the encoder's
    // source window holds all of it, memory permitting.
    const SourceWindowChoice window =
        request.kind == JobKind::MakePatch ? SourceWindowForJob(request.sourcePath, request.inputPath, tick)
                                           : SourceWindowChoice{};
    if (window.stopped) {
        written->Remove();
        report(JobOutcome{JobOutcome::Kind::Cancelled, {}});
        return;
    }

    // LZMA where it pays on the target's new data.
    if (request.kind == JobKind::MakePatch) {
        const SecondaryCompressionChoice secondary =
            SecondaryCompressionForJob(request.sourcePath, request.inputPath, tick);
        if (secondary.stopped) {
            written->Remove();
            report(JobOutcome{JobOutcome::Kind::Cancelled, {}});
            return;
        }
        scripted.withoutSecondaryCompression = secondary.withoutSecondaryCompression;
    }

    const std::string scriptPath = work + std::string(kJobScriptName);
    platform::WriteTextFile(scriptPath, platform::InterpreterText(JobScriptText(scripted, window.window)));
    ExtractEncoder(work);
    if (watchOutput)
        watchOutput(written->file());
    // A made patch is tried as it is written where the file can be followed,
    // else once the encoder has ended. Every way out of this job ends the
    // trial's decoder before the scratch files go.
    const bool proving = request.kind == JobKind::MakePatch && !request.targetDigest.empty();
    std::optional<PatchTrialBesideEncoder> trial;
    if (proving && platform::HeldFileMayBeFollowed())
        trial.emplace(request, encoder, written->file());
    const auto endTrial = [&] {
        if (trial)
            trial->End();
    };
    bool cancelled = false;
    ExecAndWait(
        scriptPath, kShowHidden,
        [&](platform::RunningProcesses& running) {
            // The final flush then finds most of the file on the disk already.
            platform::StartWriteBack(written->file());
            if (tick && trial) {
                EncoderAndTrial both(running, *trial);
                tick(both);
            } else if (tick) {
                tick(running);
            }
            cancelled = cancelled || running.Stopped();
        },
        &written->file());
    if (trial)
        trial->EncoderEnded();

    if (cancelled) {
        endTrial();
        // The interpreter was stopped before it could delete its script or
        // write the outcome: nothing of the job is kept.
        written->Remove();
        DeleteScratchFiles(work, CancelCleanUp());
        report(JobOutcome{JobOutcome::Kind::Cancelled, {}});
        return;
    }

    try {
        CheckInputsUnchanged(request);
    } catch (const InputChangedError&) {
        endTrial();
        written->Remove();
        DeleteScratchFiles(work, VerdictCleanUp());
        throw;
    }

    const std::string errorText = platform::ReadFirstLine(work + std::string(kErrorLogName));
    // An encoder that ended well printed a warning, such as one about a
    // compression its patch names: where the rebuilt file can be checked
    // against the patch's digest, that check is the verdict instead.
    const auto warningOnly = [&] {
        return checkOutput && IsSuccessStatus(platform::ReadFirstLine(work + std::string(kEventLogName)));
    };
    if (!errorText.empty() && !warningOnly()) {
        endTrial();
        written->Remove();
        report(JobOutcome{JobOutcome::Kind::ErrorText,
                          ShownEncoderLine(NamingTheOutput(errorText, EncoderArgument(written->writerName()),
                                                           request.outputPath))});
        DeleteScratchFiles(work, ErrorTextCleanUp());
        return;
    }

    const std::string status = platform::ReadFirstLine(work + std::string(kEventLogName));
    bool succeeded = IsSuccessStatus(status);
    if (succeeded && request.kind == JobKind::MakePatch) {
        const std::optional<bool> isPatch = HoldsAPatch(written->file(), tick);
        if (!isPatch) {
            endTrial();
            written->Remove();
            DeleteScratchFiles(work, VerdictCleanUp());
            report(JobOutcome{JobOutcome::Kind::Cancelled, {}});
            return;
        }
        succeeded = *isPatch;
    }
    if (!succeeded)
        endTrial();
    if (succeeded && proving) {
        // The encoder is still in the work folder for the decode.
        ProofVerdict verdict;
        try {
            const ProgressPlan encoded = PlanFor(request.kind, platform::FileSize(request.sourcePath).value_or(0),
                                                 platform::FileSize(request.inputPath).value_or(0));
            const platform::IoTotals before{encoded.bytesToRead, encoded.bytesToWrite};
            verdict = trial ? trial->Await(tick, before) : ProveMadePatch(request, encoder, written->file(), tick, before);
            if (verdict == ProofVerdict::NotProven && trial && trial->Filled())
                verdict = ProveMadePatch(request, encoder, written->file(), tick, before);
            if (verdict == ProofVerdict::Proven)
                CheckInputsUnchanged(request);
        } catch (...) {
            endTrial();
            written->Remove();
            DeleteScratchFiles(work, CancelCleanUp());
            throw;
        }
        if (verdict != ProofVerdict::Proven) {
            written->Remove();
            // A stopped decoder could not delete its script.
            DeleteScratchFiles(work, CancelCleanUp());
            report(JobOutcome{verdict == ProofVerdict::Stopped ? JobOutcome::Kind::Cancelled
                                                               : JobOutcome::Kind::NotProven,
                              {}});
            return;
        }
    }
    DeleteScratchFiles(work, VerdictCleanUp());
    if (succeeded && checkOutput) {
        if (std::optional<JobOutcome> verdict = checkOutput(written->file(), tick)) {
            written->Remove();
            report(*verdict);
            return;
        }
    }
    if (succeeded)
        written->PutInPlace(request.replacing);
    else
        written->Remove();
    report(JobOutcome{succeeded ? JobOutcome::Kind::Succeeded : JobOutcome::Kind::Failed, {}});
}

std::uint32_t ExecAndWait(const std::string& commandLine, std::uint16_t /*showWindow*/,
                          const platform::WaitTick& tick, const platform::FileBeside* handedDown,
                          std::intptr_t alsoHandedDown)
{
    // Every process started here is hidden: no console or terminal, and no
    // inherited handles.
    const std::optional<int> status = EndsWithScriptExtension(commandLine)
                                          ? platform::RunJobScript(commandLine, tick, handedDown, alsoHandedDown)
                                          : platform::RunHidden(commandLine, {}, tick);
    return status ? static_cast<std::uint32_t>(*status) : 0u;
}

} // namespace vandrel
