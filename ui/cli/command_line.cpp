/*
 * Reads the arguments into a ParsedCommand or a UsageError, and separately tells whether a lone
 * argument opens the window instead. ParseCommandLine takes the command word first, where help and
 * version answer at once, then walks the other words: it takes -f/--force and -h/--help until
 * "--", refuses "-" and unknown dashed words, and keeps every other word as a name. Two or three
 * names are accepted.
 */
#include "ui/cli/command_line.h"

namespace vandrel::cli {
namespace {

constexpr std::string_view kUsage =
    "用法：\n"
    "  vandrel make  原始文件 目标文件 [补丁文件]    制作补丁\n"
    "  vandrel apply 原始文件 补丁文件 [生成文件]    应用补丁\n"
    "  vandrel make  原始文件夹 目标文件夹 [补丁集.vandrel.zip]    制作补丁集\n"
    "  vandrel apply 原始文件夹 补丁集 [新文件夹]               应用补丁集（按内容查找原始文件）\n"
    "不给出最后一个文件名时，按窗口的规则命名。\n"
    "  -f, --force    覆盖已存在的输出文件，不再询问\n"
    "  -h, --help     显示本说明\n"
    "  --version      显示版本\n"
    "退出状态：0 成功（或补丁已经打过），1 任务失败或被拒绝，2 用法错误，130 已停止。\n"
    "\n"
    "Usage:\n"
    "  vandrel make  ORIGINAL TARGET [PATCH]     make a patch\n"
    "  vandrel apply ORIGINAL PATCH [OUTPUT]     apply a patch\n"
    "  vandrel make  ORIGINAL-FOLDER TARGET-FOLDER [SET.vandrel.zip]   make a patch set\n"
    "  vandrel apply ORIGINAL-FOLDER SET [NEW-FOLDER]   apply a set (originals found by content)\n"
    "Without the last name, the output is named as the window names it.\n"
    "  -f, --force    replace an existing output without asking\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "Exit status: 0 success (or the patch was applied already), 1 the job failed or was refused,\n"
    "2 usage error, 130 stopped.\n";

bool IsHelp(const std::string& argument)
{
    return argument == "-h" || argument == "--help";
}

} // namespace

std::string_view UsageText()
{
    return kUsage;
}

bool OpensTheWindow(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1)
        return false;
    const std::string& name = arguments.front();
    // "season.vandrel.zip" alone opens the window; "make", "apply", "-f" and an empty word do not,
    // so "make" alone goes on to fail in ParseCommandLine for its missing names.
    return !name.empty() && !name.starts_with('-') && name != "make" && name != "apply";
}

std::variant<ParsedCommand, UsageError> ParseCommandLine(const std::vector<std::string>& arguments)
{
    ParsedCommand parsed;
    if (arguments.empty())
        return UsageError{"缺少命令 make 或 apply / missing command: make or apply"};
    const std::string& command = arguments[0];
    // Help and version count as commands only as the first word, and they return with no names and
    // no force.
    if (IsHelp(command))
        return ParsedCommand{Action::Help, {}, false};
    if (command == "--version")
        return ParsedCommand{Action::Version, {}, false};
    if (command == "make")
        parsed.action = Action::Make;
    else if (command == "apply")
        parsed.action = Action::Apply;
    else
        return UsageError{"未知的命令 / unknown command: " + command};

    // After "--" every word is a name, even a dashed one; "-" is still refused, because its branch
    // does not test optionsEnded.
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "-f" || argument == "--force")) {
            parsed.force = true;
        } else if (!optionsEnded && IsHelp(argument)) {
            // A help option anywhere before "--" wins over everything read so far, even when too
            // few names were given.
            return ParsedCommand{Action::Help, {}, false};
        } else if (argument == "-") {
            // Standard streams are no files here: the job reads and writes files.
            return UsageError{"\"-\" 不是文件名：标准输入和输出不能用作文件 / \"-\" is no file name: "
                              "standard input and output cannot be used as files"};
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return UsageError{"未知的选项 / unknown option: " + argument};
        } else {
            parsed.names.push_back(argument);
        }
    }
    // Counted after the loop: "make a" is missing names and four names are too many; with two
    // names the caller proposes the third.
    if (parsed.names.size() < 2)
        return UsageError{"缺少文件名 / missing file names"};
    if (parsed.names.size() > 3)
        return UsageError{"文件名太多 / too many file names"};
    return parsed;
}

} // namespace vandrel::cli
