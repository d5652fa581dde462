// The Windows job sink: an anonymous pipe whose writing end the decoder gets
// as its standard output, read behind it through the other end. Nothing is
// stored, and no file of a fixed name is opened in the work folder.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"
#include "engine/platform/windows/windows_internal.h"
#include "engine/platform/processes.h"

#include <windows.h>

#include <atomic>

namespace vandrel::platform {
namespace {

void CloseOnce(std::intptr_t& handle) noexcept
{
    const std::intptr_t taken = std::atomic_ref<std::intptr_t>(handle).exchange(-1);
    if (taken != -1)
        CloseHandle(reinterpret_cast<HANDLE>(taken));
}

} // namespace

JobSink::JobSink(const std::string& /*workFolder*/)
{
    // Neither end is inheritable: the job's process gets a copy of the
    // writing end made for it alone.
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    constexpr DWORD kPipeBytes = 1 << 20;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, kPipeBytes))
        throw PlatformError("Cannot make a pipe for the decoder. " + detail::LastErrorText(GetLastError()));
    m_readEnd = reinterpret_cast<std::intptr_t>(readEnd);
    m_writeEnd = reinterpret_cast<std::intptr_t>(writeEnd);
    // Empty: the program's standard output.
    m_writerName.clear();
}

JobSink::~JobSink()
{
    CloseWritingEnd();
    CloseOnce(m_readEnd);
}

void JobSink::CloseWritingEnd() noexcept
{
    CloseOnce(m_writeEnd);
}

std::optional<std::size_t> JobSink::Read(std::span<char> buffer) noexcept
{
    DWORD got = 0;
    const DWORD wanted = buffer.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buffer.size());
    if (!ReadFile(reinterpret_cast<HANDLE>(m_readEnd), buffer.data(), wanted, &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? std::optional<std::size_t>(0) : std::nullopt;
    return got;
}

bool HeldFileMayBeFollowed() noexcept
{
    return false;
}

// A made patch is tried after its encoder has ended here (see HeldFileMayBeFollowed).
JobFeed::JobFeed()
{
    throw PlatformError("A job cannot be fed while another writes its input on this system");
}

JobFeed::~JobFeed() = default;

bool JobFeed::Write(std::span<const char>) noexcept
{
    return false;
}

void JobFeed::CloseWritingEnd() noexcept {}

void JobFeed::CloseReadingEnd() noexcept {}

} // namespace vandrel::platform
