/*
 * Forks children that drop to another user's groups and uid. RunAsUser collects the child's reply
 * over a pipe and waits for it; StartAsUser leaves the child running behind a handle.
 */
#include "as_other_user.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vandrel::reliability {

void GiveTree(const std::string& path, uid_t uid)
{
    namespace fs = std::filesystem;
    ::lchown(path.c_str(), uid, uid);
    // The first iterator error stops the walk and leaves the rest unchanged; lchown failures are
    // ignored.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        ::lchown(it->path().c_str(), uid, uid);
}

std::optional<std::string> RunAsUser(uid_t uid, const std::function<std::string()>& work)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        // Groups must be dropped before setuid, because afterwards the process may no longer
        // change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::getuid() != uid)
            ::_exit(3);
        std::string reply;
        try {
            reply = work();
        } catch (...) {
            ::_exit(4);
        }
        std::size_t done = 0;
        while (done < reply.size()) {
            ssize_t n = ::write(channel[1], reply.data() + done, reply.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ::_exit(5);
            done += static_cast<std::size_t>(n);
        }
        // No destructors or exit handlers of the test program run in the child.
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string reply;
    char buffer[4096];
    // This only reaches end of file because the parent closed its own write end first; otherwise
    // read would block forever.
    for (;;) {
        ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Any failed exit code (3, 4 or 5) or a signal yields nullopt, and any partial reply is
    // discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return reply;
}

std::shared_ptr<void> StartAsUser(uid_t uid, const std::function<void()>& work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return nullptr;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        work();
        ::_exit(0);
    }
    // The last copy of the handle kills the child and reaps it.
    return std::shared_ptr<void>(new pid_t(child), [](void* held) {
        auto* pid = static_cast<pid_t*>(held);
        ::kill(*pid, SIGKILL);
        int status = 0;
        while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
        }
        delete pid;
    });
}

} // namespace vandrel::reliability
