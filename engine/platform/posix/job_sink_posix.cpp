// The POSIX job sink and feed: pipes whose one end the job's program inherits.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"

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

// A pipe for a job: its reading and writing ends, closed on exec (the job
// inherits the one it is handed down).
void MakeJobPipe(std::intptr_t& readEnd, std::intptr_t& writeEnd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw PlatformError(std::string("Cannot make a pipe for the job: ") + std::strerror(errno));
    ::fcntl(ends[1], F_SETPIPE_SZ, kPipeBytes);
    readEnd = ends[0];
    writeEnd = ends[1];
}

// Closes a descriptor once, whichever thread comes first.
void CloseOnce(std::intptr_t& fd) noexcept
{
    const std::intptr_t taken = std::atomic_ref<std::intptr_t>(fd).exchange(-1);
    if (taken >= 0)
        ::close(static_cast<int>(taken));
}

std::string ProcName(std::intptr_t fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

JobSink::JobSink(const std::string& /*workFolder*/)
{
    MakeJobPipe(m_readEnd, m_writeEnd);
    m_writerName = ProcName(m_writeEnd);
}

JobSink::~JobSink()
{
    CloseWritingEnd();
    if (m_readEnd >= 0)
        ::close(static_cast<int>(m_readEnd));
}

void JobSink::CloseWritingEnd() noexcept
{
    CloseOnce(m_writeEnd);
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
    MakeJobPipe(m_readEnd, m_writeEnd);
    m_readerName = ProcName(m_readEnd);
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
    CloseOnce(m_writeEnd);
}

void JobFeed::CloseReadingEnd() noexcept
{
    CloseOnce(m_readEnd);
}

bool HeldFileMayBeFollowed() noexcept
{
    return true;
}

} // namespace vandrel::platform
