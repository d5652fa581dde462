#include "cmd/job_group.h"

#include "engine/platform/posix/tied_spawn.h"

#include <csignal>
#include <unistd.h>

namespace vandrel::cmd {
namespace {

void KillTheGroup(int signal) noexcept
{
    // SIGKILL, which nothing in the group can catch or ignore; it reaches
    // this process too.
    ::kill(0, SIGKILL);
    ::_exit(128 + signal);
}

} // namespace

void EndTheWholeGroupOnTermination() noexcept
{
    if (::getpgrp() != ::getpid())
        return;
    struct sigaction ending {};
    ending.sa_handler = KillTheGroup;
    sigfillset(&ending.sa_mask);
    for (const int signal : {posix::kInterpreterDeathSignal, SIGHUP, SIGINT})
        ::sigaction(signal, &ending, nullptr);
}

} // namespace vandrel::cmd
