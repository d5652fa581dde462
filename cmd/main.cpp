// vandrel-cmd <script>: carries out a Vandrel job script, the stand-in for
// cmd.exe on systems that have none. Exit code: the last status (see
// ExitCodeForStatus), or 125 when the script cannot be read or is refused.

#include "cmd/job_group.h"
#include "cmd/script_runner.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string>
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
    if (argc != 2) {
        std::cerr << "usage: vandrel-cmd <job script>\n";
        return vandrel::cmd::kScriptRefusedExit;
    }
    std::string script;
    if (!ReadScript(argv[1], script)) {
        std::cerr << "vandrel-cmd: cannot read " << argv[1] << ": " << std::strerror(errno) << '\n';
        return vandrel::cmd::kScriptRefusedExit;
    }
    const std::optional<int> status = vandrel::cmd::RunScript(script, argv[1], std::cerr);
    std::cerr.flush();
    return status ? vandrel::cmd::ExitCodeForStatus(*status) : vandrel::cmd::kScriptRefusedExit;
}
