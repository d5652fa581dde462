#include "engine/commands.h"

#include "engine/encoder_messages.h"
#include "engine/errors.h"
#include "engine/job_lock.h"
#include "engine/job_progress.h"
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
};

constexpr CommandTexts kMakePatch{
    JobKind::MakePatch,
    kMakePatchCaption,
    {"请指定一个合法的 \"原始文件路径\"", "请指定一个合法的 \"目标文件路径\"", "请指定一个合法的 \"补丁文件存放路径\""},
    {"原始文件 ", "目标文件 "},
    " 补丁制作成功",
    " 补丁制作失败",
    "补丁文件不能与原始文件或目标文件相同",
};

constexpr CommandTexts kApplyPatch{
    JobKind::ApplyPatch,
    kApplyPatchCaption,
    {"请指定一个合法的 \"原始文件路径\"", "请指定一个合法的 \"补丁文件路径\"", "请指定一个合法的 \"生成文件存放路径\""},
    {"原始文件 ", "补丁文件 "},
    " 应用补丁成功！",
    " 应用补丁失败",
    "生成文件不能与原始文件或补丁文件相同",
};

constexpr std::string_view kCancelled = " 任务已取消";
constexpr std::string_view kLineBreakRefusal = "文件路径中不能含有换行符";
constexpr std::string_view kOtherJobRefusal = "另一个补丁任务正在进行，请稍后再试";
constexpr std::string_view kNotARegularFile = " 不是普通文件";
constexpr std::string_view kInWorkFolderRefusal = "不能把文件保存在工作文件夹中";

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

void Report(CommandPage& page, const CommandTexts& texts, const std::string& output, bool overwrite,
            const JobOutcome& outcome)
{
    switch (outcome.kind) {
    case JobOutcome::Kind::ErrorText:
        page.ShowMessage(ExplainEncoderMessage(outcome.errorText), "提示", kMbIconInformation | kMbOk);
        break;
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
    }
}

void RunCommand(CommandPage& page, const CommandContext& context, const CommandTexts& texts)
{
    const std::string work = context.tempFolder.empty() ? GetWorkFolder() : GetWorkFolder(context.tempFolder);

    // While another copy runs a job here, its scratch files must stay put.
    JobLock lock;
    if (lock.TryTake(work))
        DeleteScratchFiles(work, StartCleanUp());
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
        if (!platform::FileExists(fields[i]))
            return Notice(page, std::string(texts.missingPrefix[i]) + fields[i] + " 文件不存在！");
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
    }

    page.SetButton(false, std::string(kBusyCaption));
    const JobRequest request{texts.kind, fields[0], fields[1], output, overwrite, work, encoderPath};
    ProgressFollower progress(
        PlanFor(texts.kind, platform::FileSize(fields[0]).value_or(0), platform::FileSize(fields[1]).value_or(0)),
        [&](const std::string& text) { page.ShowJobProgress(text); });
    bool cancelled = false;
    try {
        RunPatchJob(
            request,
            [&](const JobOutcome& outcome) {
                page.EndJobProgress();
                cancelled = outcome.kind == JobOutcome::Kind::Cancelled;
                Report(page, texts, output, overwrite, outcome);
            },
            [&](platform::RunningProcesses& running) {
                page.KeepAlive();
                if (page.StopRequested())
                    running.Stop();
                else
                    progress.Follow(running);
            });
    } catch (const PlatformError& error) {
        // The error is shown while the button still says busy; then the
        // button is free again and the fields keep their texts for a retry.
        page.EndJobProgress();
        page.ShowPlatformError(WithClosingStop(error.what()));
        page.SetButton(true, std::string(texts.idleCaption));
        return;
    } catch (...) {
        page.EndJobProgress();
        page.SetButton(true, std::string(texts.idleCaption));
        throw;
    }
    lock.Release();
    page.SetButton(true, std::string(texts.idleCaption));
    // After a cancel the fields keep their texts, so the job can be run again.
    if (cancelled)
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
