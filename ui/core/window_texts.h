#pragma once
// The window's own texts (UTF-8), shared by every front end, and what the
// status bar's second panel shows.

#include <array>
#include <string>
#include <string_view>

namespace vandrel {

inline constexpr std::string_view kWindowTitle = "Vandrel";
inline constexpr std::array<std::string_view, 3> kPageCaptions = {"制作补丁", "应用补丁", "帮助"};

// A field's label and the label's hint, makeOriginalLabel to applyOutputLabel.
struct LabelText {
    std::string_view text;
    std::string_view hint;
};
inline constexpr std::array<LabelText, 6> kLabelTexts = {{
    {"原始文件", "原始文件路径"},
    {"目标文件", "目标文件路径"},
    {"补丁文件", "将生成的原始文件和目标文件的差异补丁文件"},
    {"原始文件", "原始文件路径"},
    {"补丁文件", "补丁包差异文件"},
    {"生成文件", "生成的新文件"},
}};

// The same labels where the fields name folders or a set.
inline constexpr std::array<std::string_view, 6> kFolderLabelTexts = {"原始目录", "目标目录", "补丁集",
                                                                     "原始目录", "补丁集",   "生成目录"};

// The status bar's second panel when no job is under way, its leading
// blanks included.
inline constexpr std::string_view kCreditStatus = "                     Vandrel · xdelta3 差异补丁工具";

// A press on the help page's free area answers with this plain message.
inline constexpr std::string_view kHelpPageMessage = "小样上当了吧！还没写呢";

// The second panel: the running job's progress, or the credit again once the
// job has ended (an empty progress text).
inline std::string SecondPanelText(std::string_view progress)
{
    return std::string(progress.empty() ? kCreditStatus : progress);
}

} // namespace vandrel
