#pragma once
// What `vandrel make|apply ...` asks for, read from its arguments, and the
// usage text that says how to ask.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel::cli {

enum class Action { Make, Apply, Help, Version };

struct ParsedCommand {
    Action action = Action::Help;
    // Make: original, target [, patch]; apply: original, patch [, output].
    std::vector<std::string> names;
    bool force = false;  // an existing output may be replaced without asking
};

// A command line that asks for nothing this program does; the text says why.
struct UsageError {
    std::string reason;
};

// `arguments` without the program's own name. A name may begin with "-"
// after "--".
std::variant<ParsedCommand, UsageError> ParseCommandLine(const std::vector<std::string>& arguments);

// True when the arguments name one file or folder and no command: the
// window opens with it (a double-click on a set, `vandrel season.vandrel.zip`).
bool OpensTheWindow(const std::vector<std::string>& arguments);

// The usage, in Chinese and English, for --help and after a usage error.
std::string_view UsageText();

} // namespace vandrel::cli
