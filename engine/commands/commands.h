#pragma once
// The make-patch and apply-patch commands: field checks, the overwrite
// question, the busy state, the job and its report. They reach the window only
// through CommandPage, so that they run the same under a test as in the program.

#include "engine/job/run_patch_job.h"
#include "engine/platform/platform.h"

#include <string>
#include <string_view>

namespace vandrel {

// Message-box flags and answers, with the platform's values.
enum MessageFlags : unsigned {
    kMbOk = 0x00,
    kMbYesNo = 0x04,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
};
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// How a command ended, for a front end that reports it beyond its messages
// (the command line's exit status).
enum class CommandEnding {
    Succeeded,       // the output was written
    AlreadyApplied,  // apply: the original already is the patch's target; nothing to do
    Declined,        // the user did not agree to replace the existing output
    Refused,         // a notice ended it before or instead of the job (fields, original, a changed input)
    Failed,          // the job ran and did not write the output, or a platform error ended it
    Stopped,         // the user stopped it
};

// What a command sees of its page: three fields, one button, message boxes.
class CommandPage {
public:
    virtual ~CommandPage() = default;
    // Fields 0, 1, 2: original, second input (target or patch), output.
    virtual std::string FieldText(int field) const = 0;
    virtual void SetFieldText(int field, const std::string& text) = 0;
    virtual void SetButton(bool enabled, const std::string& caption) = 0;
    // A modal message box; returns kIdOk, kIdYes or kIdNo.
    virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // The program's error box for a platform error that ended a job (the
    // message already carries its closing stop).
    virtual void ShowPlatformError(const std::string& message) = 0;
    // Called every few tens of milliseconds while the job's process runs.
    virtual void KeepAlive() {}
    // Asked after each KeepAlive: true once the user has chosen to stop the
    // running job.
    virtual bool StopRequested() { return false; }
    // How far the running job is, a few times a second while it runs
    // ("已完成 42%，剩余约 1 分 20 秒").
    virtual void ShowJobProgress(const std::string& /*text*/) {}
    // The same reading's share done (0..99), for a page that sums many jobs.
    virtual void ShowJobShare(int /*percent*/) {}
    // The job has ended: whatever showed its progress goes back to normal.
    virtual void EndJobProgress() {}
    // Called once, last, however the command ended (but by an exception).
    virtual void CommandEnded(CommandEnding /*ending*/) {}
};

// Where the commands run: the program folder becomes current, and the encoder
// path is the one fixed at start-up (empty when start-up could not choose it:
// the command then chooses it).
struct CommandContext {
    std::string programFolder;
    std::string encoderPath;
    std::string tempFolder;  // empty: the platform's temporary folder
    // The program that decodes a made patch's trial. Empty: the built-in one,
    // as every front end leaves it; tests name another to play a decoder that
    // misbehaves.
    std::string trialDecoderPath = {};
};

inline constexpr std::string_view kBusyCaption = "请稍候......";
inline constexpr std::string_view kMakePatchCaption = "制作补丁";
inline constexpr std::string_view kApplyPatchCaption = "应用补丁";
// A path that the programs of a job could not be handed exactly.
inline constexpr std::string_view kCodePageRefusal = "文件路径中含有系统代码页无法表示的字符";
inline constexpr std::string_view kNoticeCaption = "  提示";
// Asked when the user wants to stop a running job (Yes/No).
inline constexpr std::string_view kStopQuestion = "是否停止当前任务？";
inline constexpr std::string_view kStopQuestionCaption = "  提示";

// The make-patch button: make a patch from fields original, target, patch.
void RunMakePatchCommand(CommandPage& page, const CommandContext& context);
// The apply-patch button: rebuild a file from fields original, patch, output.
void RunApplyPatchCommand(CommandPage& page, const CommandContext& context);

} // namespace vandrel
