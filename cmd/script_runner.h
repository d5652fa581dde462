#pragma once
// Carrying out a job script's lines: start the program, record its status,
// remove the script. Never through a shell.

#include "cmd/script_parser.h"
#include "engine/platform/posix/tied_spawn.h"

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::cmd {

// Status after a program that could not be started, as cmd.exe sets it.
inline constexpr int kNotRunnableStatus = 9009;
// Status after a redirection whose file could not be opened.
inline constexpr int kRedirectFailedStatus = 1;
// vandrel-cmd's own exit code when the script is unreadable or refused.
inline constexpr int kScriptRefusedExit = 125;

// What cmd.exe tells a Chinese user when a program cannot be started.
std::string NotRunnableComplaint(std::string_view program);

// Starts run.argv[0] (no PATH lookup) with standard input and output on
// /dev/null and standard error on `stderrFd`, and waits for it. Returns the
// exit code, 128 + the signal number when a signal ended it, or 9009 after
// writing the complaint to `stderrFd` when it could not be started. The
// program inherits `handedDownFds` as well (-1: nothing more).
int RunWithStderr(const RunProgram& run, int stderrFd, posix::HandedDownFds handedDownFds = {-1, -1, -1, -1});

// Parses the whole script first and runs nothing if any line is refused
// (complaint on `diag`, returns nullopt). Otherwise carries out the lines in
// order up to "del %0", which removes `scriptPath`, and returns the last
// status (echo and del leave it unchanged, as in cmd.exe). Every program the
// script starts inherits `handedDownFds` (-1: nothing but its standard streams).
std::optional<int> RunScript(std::string_view script, const std::string& scriptPath,
                             std::ostream& diag, posix::HandedDownFds handedDownFds = {-1, -1, -1, -1});

// The status squeezed into a process exit code: 0..255 unchanged, 9009 as
// 127 (what a POSIX shell gives for a command it cannot find), others 255.
int ExitCodeForStatus(int status) noexcept;

} // namespace vandrel::cmd
