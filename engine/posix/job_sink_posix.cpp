// The POSIX job sink and feed: pipes whose one end the job's program inherits.

#include "engine/platform.h"

#include "engine/errors.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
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

JobFeed::JobFeed()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw PlatformError(std::string("Cannot make a pipe for the job: ") + std::strerror(errno));
    ::fcntl(ends[1], F_SETPIPE_SZ, kPipeBytes);
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    m_readerName = "/proc/self/fd/" + std::to_string(ends[0]);
}

JobFeed::~JobFeed()
{
    CloseWritingEnd();
    CloseReadingEnd();
}

bool JobFeed::Write(std::span<const char> bytes) noexcept
{
    // A reader that is gone would end this whole process with SIGPIPE: the
    // signal is held back on this thread and taken away again, and the
    // write's EPIPE says what happened.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    if (::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) != 0)
        return false;
    bool written = true;
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(m_writeEnd), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    if (!written && errno == EPIPE) {
        const timespec now{};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

void JobFeed::CloseWritingEnd() noexcept
{
    const std::intptr_t fd = std::atomic_ref<std::intptr_t>(m_writeEnd).exchange(-1);
    if (fd >= 0)
        ::close(static_cast<int>(fd));
}

void JobFeed::CloseReadingEnd() noexcept
{
    const std::intptr_t fd = std::atomic_ref<std::intptr_t>(m_readEnd).exchange(-1);
    if (fd >= 0)
        ::close(static_cast<int>(fd));
}

bool HeldFileMayBeFollowed() noexcept
{
    return true;
}

} // namespace vandrel::platform
