#include "engine/platform/posix/tied_spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define VANDREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANDREL_ASAN 1
#endif
#endif
#if defined(VANDREL_ASAN)
#include <sanitizer/asan_interface.h>
// The child runs on a stack the address sanitizer does not know; its checks
// there would report false faults (and print to the child's standard error),
// so the child's own code is left unchecked.
#define VANDREL_CHILD_CODE __attribute__((no_sanitize_address))
#else
#define VANDREL_CHILD_CODE
#endif

extern char** environ;

namespace vandrel::posix {
namespace {

// Closes the descriptors from `low` to `high`.
VANDREL_CHILD_CODE void CloseRange(int low, int high) noexcept
{
    if (low > high)
        return;
    if (::close_range(static_cast<unsigned>(low), static_cast<unsigned>(high), 0) != 0) {
        const int last = high < 65535 ? high : 65535;
        for (int fd = low; fd <= last; ++fd)
            ::close(fd);
    }
}

// Closes every descriptor from `first` up, except those in `keep` (-1 and
// any below `first` are no descriptor to keep).
constexpr std::size_t kKept = kMostHandedDownFds + 1;

VANDREL_CHILD_CODE void CloseDescriptorsFrom(int first, const int (&keep)[kKept]) noexcept
{
    // Sorted by hand: nothing in the child may allocate or call much.
    int sorted[kKept];
    for (std::size_t i = 0; i < kKept; ++i)
        sorted[i] = keep[i];
    for (std::size_t i = 1; i < kKept; ++i) {
        for (int j = i; j > 0 && sorted[j - 1] > sorted[j]; --j) {
            const int moved = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = moved;
        }
    }
    int low = first;
    for (const int fd : sorted) {
        if (fd < low)
            continue;
        CloseRange(low, fd - 1);
        low = fd + 1;
    }
    CloseRange(low, 0x7fffffff);
}

[[noreturn]] VANDREL_CHILD_CODE void TellFailureAndExit(int reportFd) noexcept
{
    const int error = errno;
    [[maybe_unused]] ssize_t ignored = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

// What the child needs, read from the parent's memory, which it shares.
struct ChildPlan {
    char* const* argv;
    const TiedSpawnOptions* options;
    pid_t parent;
    int reportFd;
};

// Runs in the child, on a stack of its own in the parent's memory, while the
// parent waits: only async-signal-safe calls from here on, and nothing written
// but the child's own stack (and errno).
[[noreturn]] VANDREL_CHILD_CODE void BecomeChild(const ChildPlan& plan) noexcept
{
    char* const* argv = plan.argv;
    const TiedSpawnOptions& options = *plan.options;
    int reportFd = plan.reportFd;
    // Descriptors that sit where the standard streams go are moved away
    // first, or setting those streams up would clobber them.
    if (reportFd < 3 && (reportFd = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 3)) < 0)
        ::_exit(127);
    int errorTarget = options.stderrFd;
    if (errorTarget >= 0 && errorTarget < 3 && (errorTarget = ::fcntl(errorTarget, F_DUPFD, 3)) < 0)
        ::_exit(127);
    // Signalled when the parent dies; a parent that died before this line is
    // caught by the check that follows it.
    if (::prctl(PR_SET_PDEATHSIG, options.deathSignal) != 0)
        TellFailureAndExit(reportFd);
    if (::getppid() != plan.parent)
        ::_exit(127);
    if (options.newSession && ::setsid() < 0)
        TellFailureAndExit(reportFd);

    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0)
        TellFailureAndExit(reportFd);
    if (errorTarget < 0)
        errorTarget = devNull;
    if (::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0 || ::dup2(errorTarget, 2) < 0)
        TellFailureAndExit(reportFd);
    int keep[kKept] = {reportFd};
    for (std::size_t i = 0; i < kMostHandedDownFds; ++i)
        keep[i + 1] = options.handedDownFds[i];
    CloseDescriptorsFrom(3, keep);
    // Kept open across the exec for this one child alone.
    for (const int handedDown : options.handedDownFds) {
        if (handedDown >= 3 && ::fcntl(handedDown, F_SETFD, 0) != 0)
            TellFailureAndExit(reportFd);
    }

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

VANDREL_CHILD_CODE int ChildEntry(void* plan) noexcept
{
    BecomeChild(*static_cast<const ChildPlan*>(plan));
}

// The child's stack: a private mapping with an inaccessible page below it, so
// that an overflow faults instead of writing into other memory of ours.
class ChildStack final {
public:
    ChildStack() noexcept
    {
        void* base = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (base == MAP_FAILED)
            return;
        m_base = static_cast<char*>(base);
        if (::mprotect(m_base, kGuardBytes, PROT_NONE) != 0) {
            ::munmap(m_base, kBytes);
            m_base = nullptr;
        }
    }
    ~ChildStack()
    {
        if (m_base == nullptr)
            return;
#if defined(VANDREL_ASAN)
        // The child exec'd without returning from its frames, so the
        // sanitizer still marks parts of this stack: clear them before the
        // memory can be handed out again.
        ASAN_UNPOISON_MEMORY_REGION(m_base + kGuardBytes, kBytes - kGuardBytes);
#endif
        ::munmap(m_base, kBytes);
    }
    ChildStack(const ChildStack&) = delete;
    ChildStack& operator=(const ChildStack&) = delete;

    bool Usable() const noexcept { return m_base != nullptr; }
    void* Top() const noexcept { return m_base + kBytes; }

private:
    // The child needs a few hundred bytes; sanitized builds need more.
    static constexpr std::size_t kBytes = 128 * 1024;
    static constexpr std::size_t kGuardBytes = 4096;
    char* m_base = nullptr;
};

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

    ChildStack stack;
    if (!stack.Usable()) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = error;
        return -1;
    }

    // No handler of ours may run in the child: it would run on our memory.
    // The child resets them all before it lets signals in.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    ChildPlan plan{pointers.data(), &options, ::getpid(), report[1]};
    // As vfork: this thread sleeps until the child has exec'd or ended.
    const pid_t pid = ::clone(ChildEntry, stack.Top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        errno = cloneError;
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
