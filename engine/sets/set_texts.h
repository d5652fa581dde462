/*
 * Holds the messages the set commands show the user, in Chinese. Texts that start with a space
 * follow a name such as a path. Several come in pairs placed around a number: kMissingOriginals
 * and kMissingOriginalsEnd around the count of missing originals, kAndMore and kMoreCount around
 * the count left unlisted, and kMemberPrefix and kMemberInfix around a member's number. The four
 * texts that begin with the same word read as progress labels.
 */
#pragma once
// The texts the set commands show.

#include <string_view>

namespace vandrel::sets {

inline constexpr std::string_view kFolderAndFile = "原始文件夹和目标必须都是文件夹，或都是文件";
inline constexpr std::string_view kSetNeedsFolders =
    "应用补丁集时，原始文件一栏应填原始文件所在的文件夹，补丁文件一栏应填补丁集";
inline constexpr std::string_view kNestedFolders = "原始文件夹与目标文件夹不能相同，也不能互相包含";
inline constexpr std::string_view kNestedSetFolders = "原始文件夹与补丁集文件夹不能相同，也不能互相包含";
inline constexpr std::string_view kSetInsideInput = "补丁集不能保存在原始文件夹或目标文件夹中";
inline constexpr std::string_view kOutputInsideInput = "生成文件夹不能位于原始文件夹或补丁集文件夹中，也不能包含它们";
inline constexpr std::string_view kOutputFolderExists = " 已存在。补丁集只写入新的文件夹，请换一个名称";
inline constexpr std::string_view kNoTargets = "目标文件夹中没有文件";
inline constexpr std::string_view kLinksOut = "目标文件夹中的以下符号链接指向文件夹以外，补丁集不会跟随它们：";
inline constexpr std::string_view kTargetsRefused = "目标文件夹中的以下文件无法放入补丁集：";
// This follows the paths that differ only in letter case or Unicode form, which cannot exist side
// by side on Windows or macOS.
inline constexpr std::string_view kCaseTwins = " 的路径只有大小写或 Unicode 写法不同，在 Windows 或 macOS 中无法同时存在";
inline constexpr std::string_view kUnreadable = " 无法读取";
inline constexpr std::string_view kDamagedSet = " 不是有效的补丁集，或已损坏";
inline constexpr std::string_view kMissingOriginals = "找不到以下原始文件（共 ";
inline constexpr std::string_view kMissingOriginalsEnd = " 个），未写入任何文件：";
inline constexpr std::string_view kAndMore = "……另有 ";
inline constexpr std::string_view kMoreCount = " 项";
inline constexpr std::string_view kReadingFiles = "正在读取文件";
inline constexpr std::string_view kPairingFiles = "正在比较文件内容";
inline constexpr std::string_view kFindingOriginals = "正在查找原始文件";
inline constexpr std::string_view kCheckingCopies = "正在校验复制的文件";
inline constexpr std::string_view kMemberPrefix = "第 ";
inline constexpr std::string_view kMemberInfix = " 个：";
inline constexpr std::string_view kSetMade = " 补丁集制作成功";
inline constexpr std::string_view kSetApplied = " 补丁集应用成功！";

} // namespace vandrel::sets
