// The POSIX job sink: a pipe whose writing end the job's program inherits.

#include "engine/platform.h"

#include "engine/errors.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vandrel::platform {
namespace {

// A larger pipe lets the decoder write whole blocks without waiting for each
// read of ours; the system may refuse it, and the pipe still works.
constexpr int kPipeBytes = 1 << 20;

} // namespace

JobSink::JobSink(const std::string& /*workFolder*/)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw PlatformError(std::string("Cannot make a pipe for the job: ") + std::strerror(errno));
    ::fcntl(ends[1], F_SETPIPE_SZ, kPipeBytes);
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    m_writerName = "/proc/self/fd/" + std::to_string(ends[1]);
}

JobSink::~JobSink()
{
    CloseWritingEnd();
    if (m_readEnd >= 0)
        ::close(static_cast<int>(m_readEnd));
}

void JobSink::CloseWritingEnd() noexcept
{
    // Taken once, whichever thread comes first.
    const std::intptr_t fd = std::atomic_ref<std::intptr_t>(m_writeEnd).exchange(-1);
    if (fd >= 0)
        ::close(static_cast<int>(fd));
}

std::optional<std::size_t> JobSink::Read(std::span<char> buffer) noexcept
{
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(m_readEnd), buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return std::nullopt;
    }
}

bool HeldFileMayBeFollowed() noexcept
{
    return true;
}

} // namespace vandrel::platform
