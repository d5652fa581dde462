/*
 * Every line is parsed with ParseLine before anything runs; then the parsed lines are carried out
 * in order around one status value. A RunProgram line opens its stderr file with OpenForWriting
 * and takes its status from RunWithStderr, which spawns through posix::SpawnTied and waits with
 * WaitForStatus. A WriteStatus line renders that status into its file, and a DeleteSelf line
 * unlinks the script and stops. A file that cannot be opened sets the status to 1, and the next
 * line still runs. main turns the final status into an exit code with ExitCodeForStatus.
 */
#include "cmd/script_runner.h"

#include "engine/platform/posix/tied_spawn.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vandrel::cmd {
namespace {

// Scratch files live in a folder we own; a planted link must not redirect a
// write elsewhere.
int OpenForWriting(const std::string& path) noexcept
{
    int fd;
    // An open interrupted by a signal is retried; any other failure returns -1 with errno kept for
    // the caller's message.
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteAll(int fd, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        // write may take fewer bytes than asked; the loop drops what was written and sends the
        // rest.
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

int WaitForStatus(pid_t pid) noexcept
{
    int raw = 0;
    for (;;) {
        // An interrupted wait is retried; any other waitpid failure gives 255.
        if (::waitpid(pid, &raw, 0) == pid)
            break;
        if (errno != EINTR)
            return 255;
    }
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    // For example, a program ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return 255;
}

} // namespace

std::string NotRunnableComplaint(std::string_view program)
{
    std::string text = "'";
    text += program;
    // The line ends are CR LF, inside and at the end, as cmd.exe writes them.
    text += "' 不是内部或外部命令，也不是可运行的程序\r\n或批处理文件。\r\n";
    return text;
}

int RunWithStderr(const RunProgram& run, int stderrFd, posix::HandedDownFds handedDownFds)
{
    // The encoder dies with us: a killed Vandrel kills this interpreter, and
    // this interpreter's death kills the encoder. Never looked up along PATH:
    // a name without '/' is a file in the current folder.
    const pid_t pid = run.argv.empty()
        ? -1
        : posix::SpawnTied(run.argv, posix::TiedSpawnOptions{.newSession = false, .stderrFd = stderrFd,
                                                            .handedDownFds = handedDownFds});
    // An empty argv never reaches the spawn and gets the same complaint, with an empty program
    // name.
    if (pid < 0) {
        WriteAll(stderrFd, NotRunnableComplaint(run.argv.empty() ? std::string() : run.argv[0]));
        return kNotRunnableStatus;
    }
    return WaitForStatus(pid);
}

std::optional<int> RunScript(std::string_view script, const std::string& scriptPath,
                             std::ostream& diag, posix::HandedDownFds handedDownFds)
{
    std::vector<ParsedLine> lines;
    int lineNumber = 0;
    for (std::string_view text : SplitLines(script)) {
        ++lineNumber;
        lines.push_back(ParseLine(text));
        // One refused line rejects the whole script, so nothing has run yet; lineNumber counts
        // from 1.
        if (const auto* refused = std::get_if<Refused>(&lines.back())) {
            diag << "vandrel-cmd: " << scriptPath << ": line " << lineNumber
                 << " refused: " << refused->reason << '\n';
            return std::nullopt;
        }
    }

    // Starts at 0, so an echo before any program writes 0.
    int status = 0;
    for (const ParsedLine& line : lines) {
        if (const auto* run = std::get_if<RunProgram>(&line)) {
            const int fd = OpenForWriting(run->stderrPath);
            if (fd < 0) {
                diag << "vandrel-cmd: cannot open " << run->stderrPath << ": "
                     << std::strerror(errno) << '\n';
                status = kRedirectFailedStatus;
                // The program of this line is skipped, and the status stays 1.
                continue;
            }
            status = RunWithStderr(*run, fd, handedDownFds);
            ::close(fd);
        } else if (const auto* echo = std::get_if<WriteStatus>(&line)) {
            const int fd = OpenForWriting(echo->path);
            if (fd < 0) {
                diag << "vandrel-cmd: cannot open " << echo->path << ": " << std::strerror(errno)
                     << '\n';
                status = kRedirectFailedStatus;
                continue;
            }
            // For example, "echo %ERRORLEVEL% >f" has the pieces {"", " "}; with status 3 it
            // writes "3 " and then CR LF.
            const bool written = WriteAll(fd, echo->Render(status) + "\r\n");
            // close can overwrite errno, so the write's errno is saved; the message names the
            // write's error when the write failed, else the close's.
            const int savedErrno = errno;
            if (::close(fd) != 0 || !written) {
                diag << "vandrel-cmd: cannot write " << echo->path << ": "
                     << std::strerror(written ? errno : savedErrno) << '\n';
                status = kRedirectFailedStatus;
            }
        } else if (std::holds_alternative<ClearEncoderOptions>(line)) {
            ::unsetenv("XDELTA");
        } else if (std::holds_alternative<DeleteSelf>(line)) {
            // A failed unlink is only reported; the loop stops either way.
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
    // For example, 9009 gives 127, while -1 or 300 give 255.
    if (status >= 0 && status <= 255)
        return status;
    if (status == kNotRunnableStatus)
        return 127;
    return 255;
}

} // namespace vandrel::cmd
