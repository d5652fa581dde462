#include "engine/posix/tied_spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace vandrel::posix {
namespace {

// Closes every descriptor from `first` up, except `keep` and `alsoKeep`
// (-1: none).
void CloseDescriptorsFrom(int first, int keep, int alsoKeep) noexcept
{
    const auto closeRange = [](int low, int high) {
        if (low > high)
            return;
        if (::close_range(static_cast<unsigned>(low), static_cast<unsigned>(high), 0) != 0) {
            const int last = high < 65535 ? high : 65535;
            for (int fd = low; fd <= last; ++fd)
                ::close(fd);
        }
    };
    int low = keep, high = alsoKeep;
    if (high < low)
        std::swap(low, high);
    if (low < first)
        low = high;  // one descriptor to keep at most
    closeRange(first, low - 1);
    closeRange(low + 1, high - 1);
    closeRange(high + 1, 0x7fffffff);
}

[[noreturn]] void TellFailureAndExit(int reportFd) noexcept
{
    const int error = errno;
    [[maybe_unused]] ssize_t ignored = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void BecomeChild(char* const argv[], const TiedSpawnOptions& options, pid_t parent, int reportFd) noexcept
{
    // Descriptors that sit where the standard streams go are moved away
    // first, or setting those streams up would clobber them.
    if (reportFd < 3 && (reportFd = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 3)) < 0)
        ::_exit(127);
    int errorTarget = options.stderrFd;
    if (errorTarget >= 0 && errorTarget < 3 && (errorTarget = ::fcntl(errorTarget, F_DUPFD, 3)) < 0)
        ::_exit(127);
    const auto fail = [reportFd] { TellFailureAndExit(reportFd); };
    // Killed with the parent; a parent that died before this line is caught
    // by the check that follows it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail();
    if (::getppid() != parent)
        ::_exit(127);
    if (options.newSession && ::setsid() < 0)
        fail();

    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0)
        fail();
    if (errorTarget < 0)
        errorTarget = devNull;
    if (::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0 || ::dup2(errorTarget, 2) < 0)
        fail();
    const int handedDown = options.handedDownFd >= 3 ? options.handedDownFd : -1;
    CloseDescriptorsFrom(3, reportFd, handedDown);
    // Kept open across the exec for this one child alone.
    if (handedDown >= 0 && ::fcntl(handedDown, F_SETFD, 0) != 0)
        fail();

    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::execve(argv[0], argv, environ);
    TellFailureAndExit(reportFd);
}

} // namespace

pid_t SpawnTied(const std::vector<std::string>& argv, const TiedSpawnOptions& options) noexcept
{
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> pointers;
    try {
        pointers.reserve(argv.size() + 1);
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);

    // The child tells through this pipe why it could not exec; a successful
    // exec closes it with nothing written.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -1;

    // No handler of ours may run in the child before it has reset them.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        BecomeChild(pointers.data(), options, parent, report[1]);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        errno = forkError;
        return -1;
    }

    int childError = 0;
    ssize_t got;
    do
        got = ::read(report[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = childError;
        return -1;
    }
    return pid;
}

} // namespace vandrel::posix
