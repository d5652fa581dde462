/*
 * Runs a program as a child with standard input from /dev/null and its standard output and error
 * captured through two pipes. The constructor starts it; Wait reads both pipes until both reach
 * end of file, then reaps the child and records its status; the destructor kills and reaps any
 * child not yet waited for. Running looks at the child without reaping it, so Wait can still
 * collect it afterwards.
 */
#include "cli_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vandrel::clitest {

Process::Process(const std::string& program, const std::vector<std::string>& arguments)
{
    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the child except where dup2 puts them on descriptors 1
    // and 2, which do not inherit the flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int started = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent has already closed its write ends, so these read ends reach end of file once
    // every process holding the write ends has exited.
    m_out = out[0];
    m_err = err[0];
    // posix_spawn reports failure through its return value, not errno.
    if (started != 0)
        throw std::runtime_error("cannot start " + program);
}

Process::~Process()
{
    // Wait sets m_pid to -1, so only a child never waited for is killed here, then reaped so it
    // does not stay a zombie.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
}

void Process::Signal(int signal) const
{
    ::kill(m_pid, signal);
}

bool Process::Running() const
{
    siginfo_t info{};
    // WNOWAIT leaves the child waitable for Wait; si_pid stays 0 in the zeroed info while the
    // child has not yet exited.
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

Finished Process::Wait()
{
    Finished finished;
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    std::string* into[2] = {&finished.out, &finished.err};
    int open = 2;
    while (open > 0) {
        // A poll interrupted by a signal is retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            // A read of 0 (end of file) or an error closes that stream for good; the loop ends
            // once both are closed.
            if (got > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    // Status follows the shell's convention: a child killed by SIGKILL (9) gives 137.
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return finished;
}

Finished RunProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    Process process(program, arguments);
    return process.Wait();
}

} // namespace vandrel::clitest
