#pragma once
// The texts the make-patch and apply-patch commands show, and those that tell
// one command from the other.

#include "engine/commands/commands.h"
#include "engine/encoder/job_script.h"

#include <string_view>

namespace vandrel {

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

inline constexpr CommandTexts kMakePatchTexts{
    JobKind::MakePatch,
    kMakePatchCaption,
    {"请指定一个合法的 \"原始文件路径\"", "请指定一个合法的 \"目标文件路径\"", "请指定一个合法的 \"补丁文件存放路径\""},
    {"原始文件 ", "目标文件 "},
    " 补丁制作成功",
    " 补丁制作失败",
    "补丁文件不能与原始文件或目标文件相同",
    " 在任务期间被修改，补丁未保存，请重新制作",
};

inline constexpr CommandTexts kApplyPatchTexts{
    JobKind::ApplyPatch,
    kApplyPatchCaption,
    {"请指定一个合法的 \"原始文件路径\"", "请指定一个合法的 \"补丁文件路径\"", "请指定一个合法的 \"生成文件存放路径\""},
    {"原始文件 ", "补丁文件 "},
    " 应用补丁成功！",
    " 应用补丁失败",
    "生成文件不能与原始文件或补丁文件相同",
    " 在任务期间被修改，结果未保存，请重试",
};

inline constexpr std::string_view kCancelled = " 任务已取消";
inline constexpr std::string_view kLineBreakRefusal = "文件路径中不能含有换行符";
inline constexpr std::string_view kOtherJobRefusal = "另一个补丁任务正在进行，请稍后再试";
inline constexpr std::string_view kNotARegularFile = " 不是普通文件";
inline constexpr std::string_view kOutputTaken = " 在任务期间被另一个文件占用，结果未保存";
inline constexpr std::string_view kInWorkFolderRefusal = "不能把文件保存在工作文件夹中";
// The checks of a patch's digests.
inline constexpr std::string_view kAlreadyApplied = " 已经是打过该补丁的文件，无需再次应用";
inline constexpr std::string_view kNotTheOriginal = " 不是制作该补丁时所用的原始文件";
inline constexpr std::string_view kWantedOriginal = "\n该补丁需要的原始文件：";
inline constexpr std::string_view kOutputMismatch = " 校验失败：还原出的文件与补丁记录的目标文件不同";
// A made patch that, decoded once against the original, did not give the target back.
inline constexpr std::string_view kPatchNotProven = " 校验失败：制作出的补丁无法还原目标文件，补丁未保存";

} // namespace vandrel
