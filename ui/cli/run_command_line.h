#pragma once
// `vandrel make` and `vandrel apply`: the window's own commands, run with the
// console as their page, and the exit status of what they did.

#include "ui/cli/console.h"

#include <string>
#include <vector>

namespace vandrel::cli {

inline constexpr int kExitSucceeded = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 130;

struct CommandPlace {
    std::string programFolder;  // where the window's commands run
    std::string currentFolder;  // what relative names are taken against; empty: unknown
    std::string version;
};

// Runs the command line `arguments` (without the program's name); returns
// the exit status.
int RunCommandLine(const std::vector<std::string>& arguments, Console& console, const CommandPlace& place);

} // namespace vandrel::cli
