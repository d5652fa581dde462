#include "cmd/script_runner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vandrel::cmd {
namespace {

// Scratch files live in a folder we own; a planted link must not redirect a
// write elsewhere.
int OpenForWriting(const std::string& path) noexcept
{
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteAll(int fd, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class FileActions final {
public:
    FileActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~FileActions()
    {
        if (m_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool Prepare(int stderrFd)
    {
        if (!m_ok)
            return false;
        if (::posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0) != 0
            || ::posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0) != 0
            || ::posix_spawn_file_actions_adddup2(&m_actions, stderrFd, 2) != 0)
            return false;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Whatever descriptors our own parent left open stay out of the encoder.
        if (::posix_spawn_file_actions_addclosefrom_np(&m_actions, 3) != 0)
            return false;
#endif
        return true;
    }

    const posix_spawn_file_actions_t* Get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ok = false;
};

class SpawnAttributes final {
public:
    SpawnAttributes() { m_ok = ::posix_spawnattr_init(&m_attr) == 0; }
    ~SpawnAttributes()
    {
        if (m_ok)
            ::posix_spawnattr_destroy(&m_attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The encoder starts with default signal handling and nothing blocked,
    // whatever its caller had set up for itself.
    bool Prepare()
    {
        if (!m_ok)
            return false;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        return ::posix_spawnattr_setsigmask(&m_attr, &none) == 0
            && ::posix_spawnattr_setsigdefault(&m_attr, &all) == 0
            && ::posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }

    const posix_spawnattr_t* Get() const { return &m_attr; }

private:
    posix_spawnattr_t m_attr{};
    bool m_ok = false;
};

int WaitForStatus(pid_t pid) noexcept
{
    int raw = 0;
    for (;;) {
        if (::waitpid(pid, &raw, 0) == pid)
            break;
        if (errno != EINTR)
            return 255;
    }
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return 255;
}

} // namespace

std::string NotRunnableComplaint(std::string_view program)
{
    std::string text = "'";
    text += program;
    text += "' 不是内部或外部命令，也不是可运行的程序\r\n或批处理文件。\r\n";
    return text;
}

int RunWithStderr(const RunProgram& run, int stderrFd)
{
    std::vector<char*> argv;
    argv.reserve(run.argv.size() + 1);
    for (const std::string& arg : run.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    FileActions actions;
    SpawnAttributes attributes;
    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: a name without '/' is a file in the
    // current folder, never something found along PATH.
    const bool started = !run.argv.empty() && actions.Prepare(stderrFd) && attributes.Prepare()
        && ::posix_spawn(&pid, argv[0], actions.Get(), attributes.Get(), argv.data(), environ) == 0;
    if (!started) {
        WriteAll(stderrFd, NotRunnableComplaint(run.argv.empty() ? std::string() : run.argv[0]));
        return kNotRunnableStatus;
    }
    return WaitForStatus(pid);
}

std::optional<int> RunScript(std::string_view script, const std::string& scriptPath,
                             std::ostream& diag)
{
    std::vector<ParsedLine> lines;
    int lineNumber = 0;
    for (std::string_view text : SplitLines(script)) {
        ++lineNumber;
        lines.push_back(ParseLine(text));
        if (const auto* refused = std::get_if<Refused>(&lines.back())) {
            diag << "vandrel-cmd: " << scriptPath << ": line " << lineNumber
                 << " refused: " << refused->reason << '\n';
            return std::nullopt;
        }
    }

    int status = 0;
    for (const ParsedLine& line : lines) {
        if (const auto* run = std::get_if<RunProgram>(&line)) {
            const int fd = OpenForWriting(run->stderrPath);
            if (fd < 0) {
                diag << "vandrel-cmd: cannot open " << run->stderrPath << ": "
                     << std::strerror(errno) << '\n';
                status = kRedirectFailedStatus;
                continue;
            }
            status = RunWithStderr(*run, fd);
            ::close(fd);
        } else if (const auto* echo = std::get_if<WriteStatus>(&line)) {
            const int fd = OpenForWriting(echo->path);
            if (fd < 0) {
                diag << "vandrel-cmd: cannot open " << echo->path << ": " << std::strerror(errno)
                     << '\n';
                status = kRedirectFailedStatus;
                continue;
            }
            const bool written = WriteAll(fd, echo->Render(status) + "\r\n");
            const int savedErrno = errno;
            if (::close(fd) != 0 || !written) {
                diag << "vandrel-cmd: cannot write " << echo->path << ": "
                     << std::strerror(written ? errno : savedErrno) << '\n';
                status = kRedirectFailedStatus;
            }
        } else if (std::holds_alternative<DeleteSelf>(line)) {
            if (::unlink(scriptPath.c_str()) != 0)
                diag << "vandrel-cmd: cannot delete " << scriptPath << ": " << std::strerror(errno)
                     << '\n';
            // The script is gone; cmd.exe would find nothing more to read.
            break;
        }
    }
    return status;
}

int ExitCodeForStatus(int status) noexcept
{
    if (status >= 0 && status <= 255)
        return status;
    if (status == kNotRunnableStatus)
        return 127;
    return 255;
}

} // namespace vandrel::cmd
