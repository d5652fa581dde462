#pragma once
// The command line on Linux: the process's own standard streams and the
// termination signals that stop a job.

#include <string>
#include <vector>

namespace vandrel::cli {

// Runs `arguments` (without the program's name) as a command on this
// process's console and returns the exit status. SIGINT, SIGTERM and SIGHUP
// stop the job as Esc does in the window.
int RunOnPosixConsole(const std::vector<std::string>& arguments, const std::string& version);

} // namespace vandrel::cli
