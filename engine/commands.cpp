#include "engine/commands.h"

#include "engine/armor_header.h"
#include "engine/detached_work.h"
#include "engine/encoder_messages.h"
#include "engine/errors.h"
#include "engine/file_digest.h"
#include "engine/job_lock.h"
#include "engine/job_progress.h"
#include "engine/overlapped_checks.h"
#include "engine/paths.h"
#include "engine/work_folder.h"

namespace vandrel {
namespace {

// The texts that tell one command from the other.
struct CommandTexts {
    JobKind kind;
    std::string_view idleCaption;
    std::string_view emptyField[3];
    std::string_view missingPrefix[2];
    std::string_view succeeded;
    std::string_view failed;
    std::string_view sameFile;
    std::string_view inputChanged;
};

constexpr CommandTexts kMakePatch{
    JobKind::MakePatch,
    kMakePatchCaption,
    {"请指定一个合法的 \"原始文件路径\"", "请指定一个合法的 \"目标文件路径\"", "请指定一个合法的 \"补丁文件存放路径\""},
    {"原始文件 ", "目标文件 "},
    " 补丁制作成功",
    " 补丁制作失败",
    "补丁文件不能与原始文件或目标文件相同",
    " 在任务期间被修改，补丁未保存，请重新制作",
};

constexpr CommandTexts kApplyPatch{
    JobKind::ApplyPatch,
    kApplyPatchCaption,
    {"请指定一个合法的 \"原始文件路径\"", "请指定一个合法的 \"补丁文件路径\"", "请指定一个合法的 \"生成文件存放路径\""},
    {"原始文件 ", "补丁文件 "},
    " 应用补丁成功！",
    " 应用补丁失败",
    "生成文件不能与原始文件或补丁文件相同",
    " 在任务期间被修改，结果未保存，请重试",
};

constexpr std::string_view kCancelled = " 任务已取消";
constexpr std::string_view kLineBreakRefusal = "文件路径中不能含有换行符";
constexpr std::string_view kOtherJobRefusal = "另一个补丁任务正在进行，请稍后再试";
constexpr std::string_view kNotARegularFile = " 不是普通文件";
constexpr std::string_view kOutputTaken = " 在任务期间被另一个文件占用，结果未保存";
constexpr std::string_view kInWorkFolderRefusal = "不能把文件保存在工作文件夹中";
// The checks of a patch's digests.
constexpr std::string_view kAlreadyApplied = " 已经是打过该补丁的文件，无需再次应用";
constexpr std::string_view kNotTheOriginal = " 不是制作该补丁时所用的原始文件";
constexpr std::string_view kWantedOriginal = "\n该补丁需要的原始文件：";
constexpr std::string_view kOutputMismatch = " 校验失败：还原出的文件与补丁记录的目标文件不同";
// A made patch that, decoded once against the original, did not give the target back.
constexpr std::string_view kPatchNotProven = " 校验失败：制作出的补丁无法还原目标文件，补丁未保存";

// True when the folder that holds `path` is the work folder itself, by
// whatever name (a link, "..", another spelling) it is reached.
bool LiesInWorkFolder(const std::string& path, const std::string& work)
{
    std::string folder = FolderPart(path, HostPathSyntax());
    if (folder.empty())
        folder = ".";
    return platform::SameFile(folder, work);
}

void Notice(CommandPage& page, std::string_view text)
{
    page.ShowMessage(std::string(text), std::string(kNoticeCaption), kMbIconInformation | kMbOk);
}

// Why an input field names nothing the job can read: nullopt when it names a
// regular file. A FIFO, socket or device is said to be one (reading it could
// wait forever); anything else, a folder too, is missing.
std::optional<std::string> InputRefusal(const CommandTexts& texts, const std::string (&fields)[3], int field)
{
    if (platform::FileExists(fields[field]))
        return std::nullopt;
    if (platform::IsSpecialFile(fields[field]))
        return fields[field] + std::string(kNotARegularFile);
    return std::string(texts.missingPrefix[field]) + fields[field] + " 文件不存在！";
}

// A hashed input that could not be read: a file swapped for a FIFO or the
// like is refused; one that changed while it was read ends the job; for any
// other (gone, unreadable) the encoder says what is wrong.
std::optional<std::string> UnhashedInput(const std::string& path, const HashedFile& hashed)
{
    if (hashed.digest)
        return std::nullopt;
    if (platform::IsSpecialFile(path))
        return path + std::string(kNotARegularFile);
    if (hashed.stamp && platform::StampOfFile(path) != hashed.stamp)
        throw InputChangedError(path);
    return std::nullopt;
}

// `wantedOriginal`: the shown name of the original a patch without digests
// was made from, when its header names one.
void Report(CommandPage& page, const CommandTexts& texts, const std::string& output, bool overwrite,
            const JobOutcome& outcome, const std::optional<std::string>& wantedOriginal = std::nullopt)
{
    switch (outcome.kind) {
    case JobOutcome::Kind::ErrorText: {
        std::string text = ExplainEncoderMessage(outcome.errorText);
        if (wantedOriginal && MeansWrongOriginal(outcome.errorText))
            text += std::string(kWantedOriginal) + *wantedOriginal;
        page.ShowMessage(text, "提示", kMbIconInformation | kMbOk);
        break;
    }
    case JobOutcome::Kind::Succeeded:
        page.ShowMessage(output + std::string(texts.succeeded), overwrite ? "提示" : "信息",
                         kMbIconInformation | kMbOk);
        break;
    case JobOutcome::Kind::Failed:
        page.ShowMessage(output + std::string(texts.failed), overwrite ? "  错误" : "信息",
                         (overwrite ? kMbIconWarning : kMbIconInformation) | kMbOk);
        break;
    case JobOutcome::Kind::Cancelled:
        page.ShowMessage(output + std::string(kCancelled), "信息", kMbIconInformation | kMbOk);
        break;
    case JobOutcome::Kind::NotProven:
        page.ShowMessage(output + std::string(kPatchNotProven), "提示", kMbIconInformation | kMbOk);
        break;
    }
}

// Make-patch's first phase: the digests of the original and the target,
// hashed at once, become the patch's header as upstream's armor writes it,
// with the files' base names. Returns nullopt to go on, or an empty verdict
// when the user stopped the job. A file that cannot be read gets no header:
// the encoder then says what is wrong with it.
std::optional<std::optional<std::string>> DigestsForPatch(const std::string (&fields)[3], JobRequest& request,
                                                          const platform::WaitTick& tick)
{
    const std::string inputs[2] = {fields[0], fields[1]};
    const auto hashed = HashFiles(inputs, tick);
    if (!hashed)
        return std::optional<std::string>();
    for (int i = 0; i < 2; ++i) {
        if (std::optional<std::string> refusal = UnhashedInput(inputs[i], (*hashed)[i]))
            return refusal;
        request.inputStamps[i] = (*hashed)[i].stamp;
    }
    const std::optional<std::string>& original = (*hashed)[0].digest;
    const std::optional<std::string>& target = (*hashed)[1].digest;
    if (original && target) {
        request.applicationHeader = ArmoredHeader(NamePart(fields[1], HostPathSyntax()), *target,
                                                  NamePart(fields[0], HostPathSyntax()), *original);
        request.targetDigest = *target;
    }
    return std::nullopt;
}

// For a patch with digests: is the chosen original the one the patch was
// made from? Returns nullopt to go on, or the notice that ends the job;
// raises InputChangedError when it changed while it was hashed. An original
// that cannot be read is left to the encoder to report.
std::optional<std::string> OriginalNotice(const std::string& original, const ArmorDigests& armor,
                                          const HashedFile& hashed)
{
    if (std::optional<std::string> refusal = UnhashedInput(original, hashed))
        return refusal;
    const std::optional<std::string>& digest = hashed.digest;
    if (!digest || *digest == armor.sourceDigest)
        return std::nullopt;
    if (*digest == armor.targetDigest)
        return original + std::string(kAlreadyApplied);
    std::string notice = original + std::string(kNotTheOriginal);
    // The name is only ever shown, never taken as a path.
    if (const std::optional<std::string> name = HeaderNameAsUtf8(armor.sourceName); name && IsPrintableName(*name))
        notice += std::string(kWantedOriginal) + *name;
    return notice;
}

// Apply of a patch with digests: the original is hashed while the decoder
// runs, and judged the moment its digest is known. A wrong original stops
// the decoder then and there; its notice is what the user reads, whatever
// the decoder said.
class OriginalJudge final {
public:
    OriginalJudge(const std::string& original, const ArmorDigests& armor, JobRequest& request,
                  OverlappedChecks& checks)
        : m_original(original), m_armor(armor), m_request(request), m_checks(checks)
    {
    }

    // From the job's tick: true when the original has just been found wrong
    // (or changed), so that the job is to be stopped.
    bool EndsTheJobNow()
    {
        if (m_judged)
            return false;
        const std::optional<HashedFile> hashed = m_checks.OriginalIfDone();
        return hashed && Judge(*hashed);
    }
    // Waits for the original's digest unless it is judged already; false
    // when the user stopped the wait.
    bool Await(const platform::WaitTick& tick)
    {
        if (m_judged)
            return true;
        const std::optional<HashedFile> hashed = m_checks.AwaitOriginal(tick);
        if (!hashed)
            return false;
        Judge(*hashed);
        return true;
    }
    bool Judged() const { return m_judged; }
    // What ends the job instead of its own outcome: the original's notice, or
    // the notice that it changed during the job.
    const std::optional<std::string>& Notice() const { return m_notice; }
    bool Changed() const { return m_changed; }

private:
    bool Judge(const HashedFile& hashed)
    {
        m_judged = true;
        // The job's own check of its inputs then knows the stamp too.
        m_request.inputStamps[0] = hashed.stamp;
        try {
            m_notice = OriginalNotice(m_original, m_armor, hashed);
        } catch (const InputChangedError&) {
            m_changed = true;
        }
        return m_notice || m_changed;
    }

    const std::string& m_original;
    const ArmorDigests& m_armor;
    JobRequest& m_request;
    OverlappedChecks& m_checks;
    bool m_judged = false;
    bool m_changed = false;
    std::optional<std::string> m_notice;
};

void RunCommand(CommandPage& page, const CommandContext& context, const CommandTexts& texts)
{
    const std::string work = context.tempFolder.empty() ? GetWorkFolder() : GetWorkFolder(context.tempFolder);

    // While another copy runs a job here, its scratch files must stay put.
    JobLock lock;
    if (lock.TryTake(work)) {
        RemoveUnfinishedOutput(work);
        DeleteScratchFiles(work, StartCleanUp());
    }
    platform::SetCurrentFolder(context.programFolder);
    // A start-up that could not reach the work folder chose no encoder; the
    // first command that can makes the choice instead.
    if (context.encoderPath.empty())
        ChooseEncoder(work, context.programFolder);
    const std::string& encoderPath = context.encoderPath.empty() ? EncoderPath() : context.encoderPath;

    const std::string fields[3] = {page.FieldText(0), page.FieldText(1), page.FieldText(2)};
    for (int i = 0; i < 3; ++i) {
        if (fields[i].empty())
            return Notice(page, texts.emptyField[i]);
    }
    // A path the encoder or the command interpreter would read differently
    // cannot even be tested for presence faithfully.
    for (const std::string& field : fields) {
        if (!platform::PathFitsCodePages(field))
            return Notice(page, kCodePageRefusal);
    }
    // On Windows "a.bin:s" names a stream inside "a.bin", not a file of its own.
    for (const std::string& field : fields) {
        if (HoldsColonPastTheDrive(field, HostPathSyntax()))
            return Notice(page, field + std::string(kNotARegularFile));
    }
    for (int i = 0; i < 2; ++i) {
        if (const std::optional<std::string> refusal = InputRefusal(texts, fields, i))
            return Notice(page, *refusal);
    }

    // The encoder empties its output before reading its inputs.
    if (platform::SameFile(fields[2], fields[0]) || platform::SameFile(fields[2], fields[1]))
        return Notice(page, texts.sameFile);
    if (HasLineBreak(fields[0]) || HasLineBreak(fields[1]) || HasLineBreak(fields[2]))
        return Notice(page, kLineBreakRefusal);
    const std::string& output = fields[2];
    // A link, a FIFO, a device or a folder at the output's name is never
    // written through or replaced.
    if (platform::KindOfEntry(output) == platform::EntryKind::Other)
        return Notice(page, output + std::string(kNotARegularFile));
    // The encoder writes a file beside the output, whose name is longer.
    if (!platform::RoomForFileBeside(output))
        return Notice(page, output + " 的路径太长，无法保存");
    // The clean-up after the job would delete it again, or the job would read it as its outcome.
    if (LiesInWorkFolder(output, work))
        return Notice(page, kInWorkFolderRefusal);
    if (!lock.Held())
        return Notice(page, kOtherJobRefusal);

    const bool overwrite = platform::FileExists(output);
    if (overwrite) {
        const int answer = page.ShowMessage(output + " 文件已存在" + "是否要覆盖该文件？ ", std::string(kNoticeCaption),
                                            kMbIconInformation | kMbYesNo);
        if (answer != kIdYes)
            return;
        // The files may have been swapped while the question was up.
        for (int i = 0; i < 2; ++i) {
            if (const std::optional<std::string> refusal = InputRefusal(texts, fields, i))
                return Notice(page, *refusal);
        }
    }
    // The file the user agrees to replace is the one there when the question
    // is answered: only that one is replaced.
    const std::optional<platform::FileStamp> replacing =
        overwrite ? platform::StampOfFile(output) : std::nullopt;

    page.SetButton(false, std::string(kBusyCaption));
    const auto endJob = [&] {
        page.EndJobProgress();
        page.SetButton(true, std::string(texts.idleCaption));
    };
    // Apply's patch header is read off the window's thread: a file system
    // that hangs must not freeze the window, nor keep a stop from ending it.
    struct PatchStart {
        std::optional<ArmorDigests> digests;
        std::optional<std::string> wantedOriginal;  // named by a header without digests
        std::optional<platform::FileStamp> stamp;
    };
    std::optional<PatchStart> patchStart = PatchStart{};
    if (texts.kind == JobKind::ApplyPatch) {
        try {
            patchStart = ReadDetached<PatchStart>(
                [patch = fields[1]] {
                    PatchStart read;
                    PatchHeader header = ReadPatchHeader(patch, &read.stamp);
                    read.digests = std::move(header.digests);
                    // The name is only ever shown, never taken as a path.
                    if (header.plainSourceName)
                        read.wantedOriginal = ShownPlainSourceName(*header.plainSourceName);
                    return read;
                },
                [&](platform::RunningProcesses& running) {
                    page.KeepAlive();
                    if (page.StopRequested())
                        running.Stop();
                });
        } catch (...) {
            endJob();
            throw;
        }
    }
    if (!patchStart) {
        page.EndJobProgress();
        Report(page, texts, output, overwrite, JobOutcome{JobOutcome::Kind::Cancelled, {}});
        page.SetButton(true, std::string(texts.idleCaption));
        return;
    }
    // A patch swapped for a FIFO since the field check: the encoder would wait on it.
    if (texts.kind == JobKind::ApplyPatch && !patchStart->stamp && platform::IsSpecialFile(fields[1])) {
        Notice(page, fields[1] + std::string(kNotARegularFile));
        endJob();
        return;
    }
    const std::uint64_t sourceSize = platform::FileSize(fields[0]).value_or(0);
    const std::uint64_t inputSize = platform::FileSize(fields[1]).value_or(0);
    const ProgressPlan encoderPlan = PlanFor(texts.kind, sourceSize, inputSize);
    // Make-patch hashes both inputs, then decodes the new patch once (reading
    // the original, writing about the target's size); apply hashes the
    // original and the rebuilt file beside the decoder when the patch carries
    // digests, which takes about as long as the decoder alone.
    const std::optional<ArmorDigests>& armor = patchStart->digests;
    const bool making = texts.kind == JobKind::MakePatch;
    const std::uint64_t hashedBefore = making ? sourceSize + inputSize : 0;
    const ProgressPlan proofPlan = making ? ProgressPlan{sourceSize, inputSize} : ProgressPlan{};
    ProgressFollower progress(
        ProgressPlan{hashedBefore + encoderPlan.bytesToRead + proofPlan.bytesToRead,
                     encoderPlan.bytesToWrite + proofPlan.bytesToWrite},
        [&](const std::string& text) { page.ShowJobProgress(text); });

    JobRequest request{texts.kind, fields[0], fields[1], output, overwrite, work, encoderPath, {}};
    // The encoder reads the whole patch: it must be the one whose header was read.
    if (texts.kind == JobKind::ApplyPatch)
        request.inputStamps[1] = patchStart->stamp;
    request.replacing = replacing;
    std::optional<OverlappedChecks> checks;
    std::optional<OriginalJudge> judge;
    if (!making && armor) {
        checks.emplace(fields[0], platform::IoTotals{encoderPlan.bytesToRead, encoderPlan.bytesToWrite});
        judge.emplace(fields[0], *armor, request, *checks);
    }
    bool userStopped = false;
    const platform::WaitTick tick = [&](platform::RunningProcesses& running) {
        page.KeepAlive();
        if (page.StopRequested()) {
            userStopped = true;
            running.Stop();
        } else if (judge && judge->EndsTheJobNow()) {
            running.Stop();
        } else {
            progress.Follow(running);
        }
    };
    bool cancelled = false;
    // A notice about the inputs leaves the fields as they are, to be corrected.
    bool keepFields = false;
    try {
        const std::optional<std::optional<std::string>> earlyVerdict =
            making ? DigestsForPatch(fields, request, tick) : std::nullopt;
        if (earlyVerdict) {
            // Shown while the button still says busy, as every job's report is.
            page.EndJobProgress();
            if (*earlyVerdict)
                Notice(page, **earlyVerdict);
            else
                Report(page, texts, output, overwrite, JobOutcome{JobOutcome::Kind::Cancelled, {}});
            page.SetButton(true, std::string(texts.idleCaption));
            return;
        }
        progress.SetBase({hashedBefore, 0});

        OutputCheck checkOutput;
        OutputWatch watchOutput;
        if (checks) {
            watchOutput = [&](const platform::FileBeside& written) { checks->FollowOutput(written); };
            checkOutput = [&](const platform::FileBeside&,
                              const platform::WaitTick& jobTick) -> std::optional<JobOutcome> {
                if (!judge->Await(jobTick))
                    return JobOutcome{JobOutcome::Kind::Cancelled, {}};
                if (judge->Notice() || judge->Changed())
                    return JobOutcome{JobOutcome::Kind::Failed, {}};  // the report tells why
                // The stamp came after the job's own look at its inputs.
                if (request.inputStamps[0] && platform::StampOfFile(fields[0]) != request.inputStamps[0])
                    throw InputChangedError(fields[0]);
                const std::optional<std::optional<std::string>> digest = checks->AwaitOutput(jobTick);
                if (!digest)
                    return JobOutcome{JobOutcome::Kind::Cancelled, {}};
                if (*digest != armor->targetDigest)
                    return JobOutcome{JobOutcome::Kind::ErrorText, output + std::string(kOutputMismatch)};
                return std::nullopt;
            };
        }
        RunPatchJob(
            request,
            [&](const JobOutcome& outcome) {
                JobOutcome shown = outcome;
                // A decoder that failed, or was stopped for the original: the
                // original's check says why, once its digest is known.
                if (judge && outcome.kind != JobOutcome::Kind::Succeeded && !userStopped && !judge->Await(tick))
                    shown = JobOutcome{JobOutcome::Kind::Cancelled, {}};
                page.EndJobProgress();
                // The original's notice stands for whatever the decoder said,
                // and nothing of that job stays behind: the error text's
                // clean-up would keep the extracted encoder.
                if (judge && (judge->Changed() || judge->Notice()) && shown.kind != JobOutcome::Kind::Succeeded)
                    DeleteScratchFiles(work, CancelCleanUp());
                if (judge && judge->Changed() && shown.kind != JobOutcome::Kind::Cancelled) {
                    keepFields = true;
                    Notice(page, fields[0] + std::string(texts.inputChanged));
                    return;
                }
                if (judge && judge->Notice() && shown.kind != JobOutcome::Kind::Succeeded) {
                    keepFields = true;
                    Notice(page, *judge->Notice());
                    return;
                }
                cancelled = shown.kind == JobOutcome::Kind::Cancelled;
                Report(page, texts, output, overwrite, shown, patchStart->wantedOriginal);
            },
            tick, checkOutput, watchOutput);
    } catch (const InputChangedError& changed) {
        // What was made may not fit the file the user has: nothing is kept.
        page.EndJobProgress();
        Notice(page, changed.path() + std::string(texts.inputChanged));
        page.SetButton(true, std::string(texts.idleCaption));
        return;
    } catch (const OutputTakenError&) {
        // Not the program's fault, nor the user's: someone else's file, which stays.
        page.EndJobProgress();
        Notice(page, output + std::string(kOutputTaken));
        page.SetButton(true, std::string(texts.idleCaption));
        return;
    } catch (const PlatformError& error) {
        // The error is shown while the button still says busy; then the
        // button is free again and the fields keep their texts for a retry.
        page.EndJobProgress();
        page.ShowPlatformError(WithClosingStop(error.what()));
        page.SetButton(true, std::string(texts.idleCaption));
        return;
    } catch (...) {
        endJob();
        throw;
    }
    lock.Release();
    page.SetButton(true, std::string(texts.idleCaption));
    // After a cancel the fields keep their texts, so the job can be run again.
    if (cancelled || keepFields)
        return;
    for (int i = 0; i < 3; ++i)
        page.SetFieldText(i, std::string());
}

} // namespace

void RunMakePatchCommand(CommandPage& page, const CommandContext& context)
{
    RunCommand(page, context, kMakePatch);
}

void RunApplyPatchCommand(CommandPage& page, const CommandContext& context)
{
    RunCommand(page, context, kApplyPatch);
}

} // namespace vandrel
