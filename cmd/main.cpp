// vandrel-cmd [--hand-down=<n>]... <script>: carries out a Vandrel job
// script, the stand-in for cmd.exe on systems that have none. With
// --hand-down (at most twice), the programs the script starts inherit
// descriptor <n> (a file the encoder reads or writes, named /proc/self/fd/<n>
// in the script); every other descriptor stays closed to them. Exit code: the last status (see
// ExitCodeForStatus), or 125 when the script cannot be read or is refused.

#include "cmd/job_group.h"
#include "cmd/script_runner.h"
#include "engine/platform/processes.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// Job scripts are a few lines; anything this big was not written by us.
constexpr std::size_t kMaxScriptBytes = 1 << 20;

// Descriptors 0..2 must be taken, or the encoder's error log could land on
// one of them and be clobbered when its standard streams are set up.
void EnsureStandardDescriptors() noexcept
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0)
                ::_exit(vandrel::cmd::kScriptRefusedExit);
        }
    }
}

// The descriptor named by "--hand-down=<n>": an open one above the standard
// streams; -1 when the text is anything else.
int HandedDownDescriptor(std::string_view option)
{
    const std::string_view prefix = vandrel::kHandDownOption;
    if (!option.starts_with(prefix) || option.size() == prefix.size() || option.size() > prefix.size() + 9)
        return -1;
    int fd = 0;
    for (const char c : option.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return -1;
        fd = fd * 10 + (c - '0');
    }
    // Only the encoder's start passes it on; nothing else of ours may.
    if (fd < 3 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return -1;
    return fd;
}

bool ReadScript(const char* path, std::string& bytes)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[8192];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxScriptBytes) {
            errno = EFBIG;
            ok = false;
            break;
        }
    }
    const int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // First, before any child exists: from here on no ending of ours leaves
    // one behind.
    vandrel::cmd::EndTheWholeGroupOnTermination();
    EnsureStandardDescriptors();
    // The encoder writes one file and reads the inputs; a trial decode reads
    // the patch, writes a pipe and reads the original.
    vandrel::posix::HandedDownFds handedDown = {-1, -1, -1, -1};
    int first = 1;
    for (; first < argc - 1 && first <= static_cast<int>(handedDown.size()); ++first) {
        if ((handedDown[first - 1] = HandedDownDescriptor(argv[first])) < 0) {
            std::cerr << "vandrel-cmd: " << argv[first] << ": no open descriptor to hand down\n";
            return vandrel::cmd::kScriptRefusedExit;
        }
    }
    if (argc < 2 || first != argc - 1) {
        std::cerr << "usage: vandrel-cmd [" << vandrel::kHandDownOption << "<descriptor>]... <job script>\n";
        return vandrel::cmd::kScriptRefusedExit;
    }
    const char* scriptPath = argv[argc - 1];
    std::string script;
    if (!ReadScript(scriptPath, script)) {
        std::cerr << "vandrel-cmd: cannot read " << scriptPath << ": " << std::strerror(errno) << '\n';
        return vandrel::cmd::kScriptRefusedExit;
    }
    const std::optional<int> status = vandrel::cmd::RunScript(script, scriptPath, std::cerr, handedDown);
    std::cerr.flush();
    return status ? vandrel::cmd::ExitCodeForStatus(*status) : vandrel::cmd::kScriptRefusedExit;
}
