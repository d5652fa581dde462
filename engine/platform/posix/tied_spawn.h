#pragma once
// Starting a child process that cannot outlive its parent: it gets a signal
// the moment the thread that started it ends, for whatever reason, SIGKILL
// included. posix_spawn cannot arrange that, so this clones and execs, the
// parent waiting (as in vfork) until the child has exec'd: nothing of the
// parent's memory is copied, however large the program.

#include <array>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vandrel::posix {

// What vandrel-cmd is sent when the program that started it dies. It can be
// caught, unlike SIGKILL: vandrel-cmd then kills its whole process group, so
// that an encoder's own children (a wrapper script's xdelta3) die with the
// job rather than going on writing after the program is gone.
inline constexpr int kInterpreterDeathSignal = SIGTERM;

// A job's program gets the file it writes, a pipe, and the inputs it reads.
inline constexpr std::size_t kMostHandedDownFds = 4;
using HandedDownFds = std::array<int, kMostHandedDownFds>;

struct TiedSpawnOptions {
    // Start a new session (and so a new process group) with no terminal.
    bool newSession = false;
    // Where the child's standard error goes; -1 for /dev/null. Standard
    // input and output are always /dev/null.
    int stderrFd = -1;
    // What the child gets when the thread that started it ends.
    int deathSignal = SIGKILL;
    // Descriptors (3 or above) that the child inherits under the same
    // numbers, on purpose: the files a job's encoder reads or writes through
    // their /proc names. -1 for none.
    HandedDownFds handedDownFds = {-1, -1, -1, -1};
};

// Starts argv[0] (a path, never looked up along PATH) with the environment
// unchanged, default handling of every signal, nothing blocked and no
// descriptor but the standard three (and options.handedDownFds). Returns its pid, or -1 with errno set
// when it could not be started (the failed child has then been reaped).
pid_t SpawnTied(const std::vector<std::string>& argv, const TiedSpawnOptions& options) noexcept;

} // namespace vandrel::posix
