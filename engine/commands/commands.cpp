#include "engine/commands/commands.h"

#include "engine/commands/command_report.h"
#include "engine/commands/command_texts.h"
#include "engine/commands/field_checks.h"
#include "engine/commands/input_digests.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "engine/integrity/overlapped_checks.h"
#include "engine/job/job_lock.h"
#include "engine/job/job_progress.h"
#include "engine/platform/errors.h"

#include <exception>

namespace vandrel {
namespace {

const JobOutcome kCancelledOutcome{JobOutcome::Kind::Cancelled, {}};

// One press of a command's button, as the list of its steps (Run). The
// button says busy from the overwrite question's answer until the report
// has been dismissed; every way out sets it idle again.
class CommandRun final {
public:
    CommandRun(CommandPage& page, const CommandContext& context, const CommandTexts& texts)
        : m_page(page), m_context(context), m_texts(texts)
    {
    }

    void Run()
    {
        // Whatever path ends the run, the page hears how; an exception tells for itself.
        struct Ended {
            CommandRun& run;
            int exceptions = std::uncaught_exceptions();
            ~Ended()
            {
                if (std::uncaught_exceptions() == exceptions)
                    run.m_page.CommandEnded(run.m_ending);
            }
        } ended{*this};
        PrepareWorkFolder();
        for (int i = 0; i < 3; ++i)
            m_fields[i] = m_page.FieldText(i);
        if (std::optional<std::string> refusal = FieldsRefusal(m_texts, m_fields, m_work))
            return Notice(m_page, *refusal);
        if (!m_lock.Held())
            return Notice(m_page, kOtherJobRefusal);
        if (!AgreeToReplaceTheOutput())
            return;
        m_ending = CommandEnding::Failed;
        HoldTheInputs();
        m_page.SetButton(false, std::string(kBusyCaption));
        if (!ReadThePatchsStart())
            return;
        PlanTheJob();
        if (!RunTheJob())
            return;
        m_lock.Release();
        SetIdle();
        // After a cancel or a notice the fields keep their texts, so the job
        // can be run again or corrected.
        if (m_cancelled || m_keepFields)
            return;
        for (int i = 0; i < 3; ++i)
            m_page.SetFieldText(i, std::string());
    }

private:
    const std::string& Output() const { return m_fields[2]; }
    bool Making() const { return m_texts.kind == JobKind::MakePatch; }
    void SetIdle() { m_page.SetButton(true, std::string(m_texts.idleCaption)); }
    // Shows `text` as a notice once the job's progress has gone, then frees the button.
    void EndWithNotice(std::string_view text)
    {
        m_page.EndJobProgress();
        Notice(m_page, text);
        SetIdle();
    }
    void EndWithOutcome(const JobOutcome& outcome)
    {
        m_page.EndJobProgress();
        Report(m_page, m_texts, Output(), m_overwrite, outcome);
        SetIdle();
    }

    // While another copy runs a job here, its scratch files must stay put. A
    // start-up that could not reach the work folder chose no encoder; the
    // first command that can makes the choice instead.
    void PrepareWorkFolder()
    {
        m_work = m_context.tempFolder.empty() ? GetWorkFolder() : GetWorkFolder(m_context.tempFolder);
        if (m_lock.TryTake(m_work)) {
            RemoveUnfinishedOutput(m_work);
            DeleteScratchFiles(m_work, StartCleanUp());
        }
        platform::SetCurrentFolder(m_context.programFolder);
        if (m_context.encoderPath.empty())
            ChooseEncoder(m_work, m_context.programFolder);
        m_encoderPath = m_context.encoderPath.empty() ? EncoderPath() : m_context.encoderPath;
    }

    // An existing output is replaced only when the user says so, and only the
    // file that is there when the question is answered. False to end here.
    bool AgreeToReplaceTheOutput()
    {
        m_overwrite = platform::FileExists(Output());
        if (m_overwrite) {
            const int answer = m_page.ShowMessage(Output() + " 文件已存在" + "是否要覆盖该文件？ ",
                                                  std::string(kNoticeCaption), kMbIconInformation | kMbYesNo);
            if (answer != kIdYes) {
                m_ending = CommandEnding::Declined;
                return false;
            }
            // The files may have been swapped while the question was up.
            for (int i = 0; i < 2; ++i) {
                if (const std::optional<std::string> refusal = InputRefusal(m_texts, m_fields, i)) {
                    Notice(m_page, *refusal);
                    return false;
                }
            }
        }
        m_replacing = m_overwrite ? platform::StampOfFile(Output()) : std::nullopt;
        return true;
    }

    // From here on the inputs are read through what the command holds, never
    // by their names again: a file or folder swapped meanwhile changes
    // nothing. One that cannot be held (gone, or no regular file) is left to
    // the checks that follow, which report it as before.
    void HoldTheInputs()
    {
        for (int i = 0; i < 2; ++i) {
            if (std::optional<platform::HeldInput> held = platform::HoldInput(m_fields[i]))
                m_held[i].input = *held;
        }
        m_originalAtHold = platform::StampOfFile(Reader(0));
    }
    const std::string& Reader(int i) const { return platform::ReaderName(m_held[i].input, m_fields[i]); }

    // Apply reads the patch's header before its job. False to end here.
    bool ReadThePatchsStart()
    {
        if (Making())
            return true;
        std::optional<PatchStart> start;
        try {
            start = ReadPatchStart(Reader(1), [&](platform::RunningProcesses& running) {
                m_page.KeepAlive();
                if (m_page.StopRequested())
                    running.Stop();
            });
        } catch (...) {
            m_page.EndJobProgress();
            SetIdle();
            throw;
        }
        if (!start) {
            m_ending = CommandEnding::Stopped;
            EndWithOutcome(kCancelledOutcome);
            return false;
        }
        // A patch swapped for a FIFO since the field check: the encoder would wait on it.
        if (!start->stamp && platform::IsSpecialFile(m_fields[1])) {
            m_ending = CommandEnding::Refused;
            Notice(m_page, m_fields[1] + std::string(kNotARegularFile));
            m_page.EndJobProgress();
            SetIdle();
            return false;
        }
        m_patchStart = std::move(*start);
        return true;
    }

    // The request, one progress over every phase, and for a patch with
    // digests the checks beside the decoder.
    void PlanTheJob()
    {
        const std::uint64_t sourceSize = platform::FileSize(m_fields[0]).value_or(0);
        const std::uint64_t inputSize = platform::FileSize(m_fields[1]).value_or(0);
        const ProgressPlan encoderPlan = PlanFor(m_texts.kind, sourceSize, inputSize);
        // Make-patch hashes both inputs, then decodes the new patch once
        // (reading the original, writing about the target's size); apply
        // hashes the original and the rebuilt file beside the decoder when the
        // patch carries digests, which takes about as long as the decoder alone.
        m_hashedBefore = Making() ? sourceSize + inputSize : 0;
        // The original is hashed once more after the trial.
        const ProgressPlan proofPlan = Making() ? ProgressPlan{2 * sourceSize, inputSize} : ProgressPlan{};
        m_progress.emplace(ProgressPlan{m_hashedBefore + encoderPlan.bytesToRead + proofPlan.bytesToRead,
                                        encoderPlan.bytesToWrite + proofPlan.bytesToWrite},
                           [&](const std::string& text) { m_page.ShowJobProgress(text); });
        m_progress->AlsoShowShare([&](int percent) { m_page.ShowJobShare(percent); });

        m_request = JobRequest{m_texts.kind, m_fields[0], m_fields[1], Output(), m_overwrite, m_work, m_encoderPath, {}};
        // The encoder reads the whole patch: it must be the one whose header was read.
        if (!Making()) {
            m_request.inputStamps[1] = m_patchStart.stamp;
            // The original must still be the file that was held when its digest is judged.
            m_request.inputStamps[0] = m_originalAtHold;
        }
        m_request.replacing = m_replacing;
        for (int i = 0; i < 2; ++i)
            m_request.heldInputs[i] = m_held[i].input;
        m_request.trialDecoderPath = m_context.trialDecoderPath;
        if (!Making() && m_patchStart.digests) {
            m_checks.emplace(Reader(0), platform::IoTotals{encoderPlan.bytesToRead, encoderPlan.bytesToWrite});
            m_judge.emplace(m_fields[0], *m_patchStart.digests, m_request, *m_checks);
        }
        m_tick = [&](platform::RunningProcesses& running) {
            m_page.KeepAlive();
            if (m_page.StopRequested()) {
                m_userStopped = true;
                running.Stop();
            } else if (m_judge && m_judge->EndsTheJobNow()) {
                running.Stop();
            } else {
                m_progress->Follow(running);
            }
        };
    }

    // The job and its report, or the notice of what ended it. False when the
    // command ended with a notice or an error box.
    bool RunTheJob()
    {
        try {
            if (Making()) {
                const std::optional<std::optional<std::string>> early = DigestsForPatch(m_fields, m_request, m_tick);
                if (early) {
                    // Shown while the button still says busy, as every job's report is.
                    m_ending = *early ? CommandEnding::Refused : CommandEnding::Stopped;
                    if (*early)
                        EndWithNotice(**early);
                    else
                        EndWithOutcome(kCancelledOutcome);
                    return false;
                }
                m_progress->SetBase({m_hashedBefore, 0});
            }
            RunPatchJob(
                m_request, [&](const JobOutcome& outcome) { ReportJob(outcome); }, m_tick, Hooks());
        } catch (const InputChangedError& changed) {
            // What was made may not fit the file the user has: nothing is kept.
            m_ending = CommandEnding::Refused;
            EndWithNotice(changed.path() + std::string(m_texts.inputChanged));
            return false;
        } catch (const OutputTakenError&) {
            // Not the program's fault, nor the user's: someone else's file, which stays.
            EndWithNotice(Output() + std::string(kOutputTaken));
            return false;
        } catch (const PlatformError& error) {
            // The error is shown while the button still says busy; then the
            // button is free again and the fields keep their texts for a retry.
            m_page.EndJobProgress();
            m_page.ShowPlatformError(WithClosingStop(error.what()));
            SetIdle();
            return false;
        } catch (...) {
            m_page.EndJobProgress();
            SetIdle();
            throw;
        }
        return true;
    }

    void ReportJob(const JobOutcome& outcome)
    {
        m_page.EndJobProgress();
        m_ending = EndingOf(outcome);
        // A notice about the inputs leaves the fields as they are, to be corrected.
        m_keepFields = outcome.kind == JobOutcome::Kind::Refused;
        m_cancelled = outcome.kind == JobOutcome::Kind::Cancelled;
        Report(m_page, m_texts, Output(), m_overwrite, outcome, m_patchStart.wantedOriginal);
    }

    CommandEnding EndingOf(const JobOutcome& outcome) const
    {
        switch (outcome.kind) {
        case JobOutcome::Kind::Succeeded: return CommandEnding::Succeeded;
        case JobOutcome::Kind::Cancelled: return CommandEnding::Stopped;
        case JobOutcome::Kind::Refused:
            return m_judge && m_judge->AlreadyApplied() && outcome.errorText == m_judge->Notice()
                       ? CommandEnding::AlreadyApplied
                       : CommandEnding::Refused;
        case JobOutcome::Kind::ErrorText:
        case JobOutcome::Kind::Failed:
        case JobOutcome::Kind::NotProven: return CommandEnding::Failed;
        }
        return CommandEnding::Failed;
    }

    // Apply of a patch with digests: the rebuilt file must have the target's
    // digest, and the original's notice stands for whatever the decoder said.
    PatchJobHooks Hooks()
    {
        if (!m_checks)
            return {};
        PatchJobHooks hooks;
        hooks.watchOutput = [&](const platform::FileBeside& written) { m_checks->FollowOutput(written); };
        hooks.checkOutput = [&](const platform::FileBeside&,
                                const platform::WaitTick& jobTick) -> std::optional<JobOutcome> {
            if (!m_judge->Await(jobTick))
                return kCancelledOutcome;
            if (m_judge->Notice() || m_judge->Changed())
                return JobOutcome{JobOutcome::Kind::Failed, {}};  // the review tells why
            // The stamp came after the job's own look at its inputs.
            if (m_request.inputStamps[0] && platform::StampOfFile(Reader(0)) != m_request.inputStamps[0])
                throw InputChangedError(m_fields[0]);
            const std::optional<std::optional<std::string>> digest = m_checks->AwaitOutput(jobTick);
            if (!digest)
                return kCancelledOutcome;
            if (*digest != m_patchStart.digests->targetDigest)
                return JobOutcome{JobOutcome::Kind::ErrorText, Output() + std::string(kOutputMismatch)};
            return std::nullopt;
        };
        // A decoder that failed, or was stopped for the original: the
        // original's check says why, once its digest is known.
        hooks.reviewFailure = [&](const JobOutcome& outcome,
                                  const platform::WaitTick& jobTick) -> std::optional<JobOutcome> {
            if (!m_userStopped && !m_judge->Await(jobTick))
                return kCancelledOutcome;
            if (m_judge->Changed() && outcome.kind != JobOutcome::Kind::Cancelled)
                return JobOutcome{JobOutcome::Kind::Refused, m_fields[0] + std::string(m_texts.inputChanged)};
            if (m_judge->Notice())
                return JobOutcome{JobOutcome::Kind::Refused, *m_judge->Notice()};
            return std::nullopt;
        };
        return hooks;
    }

    CommandPage& m_page;
    const CommandContext& m_context;
    const CommandTexts& m_texts;
    std::string m_work;
    std::string m_encoderPath;
    JobLock m_lock;
    std::string m_fields[3];
    // Let go of once the command has ended, the job's last reader with it.
    platform::ScopedHeldInput m_held[2];
    std::optional<platform::FileStamp> m_originalAtHold;
    bool m_overwrite = false;
    std::optional<platform::FileStamp> m_replacing;
    PatchStart m_patchStart;
    std::uint64_t m_hashedBefore = 0;
    std::optional<ProgressFollower> m_progress;
    JobRequest m_request;
    std::optional<OverlappedChecks> m_checks;
    std::optional<OriginalJudge> m_judge;
    platform::WaitTick m_tick;
    bool m_userStopped = false;
    // Until the job runs, what ends a run is a notice about the fields.
    CommandEnding m_ending = CommandEnding::Refused;
    bool m_cancelled = false;
    bool m_keepFields = false;
};

} // namespace

void RunMakePatchCommand(CommandPage& page, const CommandContext& context)
{
    CommandRun(page, context, kMakePatchTexts).Run();
}

void RunApplyPatchCommand(CommandPage& page, const CommandContext& context)
{
    CommandRun(page, context, kApplyPatchTexts).Run();
}

} // namespace vandrel
