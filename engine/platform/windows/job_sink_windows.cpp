// The Windows job sink: a scratch file in the work folder that the decoder
// writes by name and that is read behind it through a handle of ours.
// cmd.exe hands no handles on, so no pipe can reach the decoder.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/windows_internal.h"
#include "engine/platform/processes.h"

#include <windows.h>

namespace vandrel::platform {

JobSink::JobSink(const std::string& workFolder)
{
    m_writerName = workFolder + std::string(kProofSinkName);
    // Reading only, sharing everything: the decoder's own open (writing,
    // sharing reading) and the clean-up's deletion by name both get through.
    const HANDLE file = CreateFileW(windows::WideFromAnsi(m_writerName).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw PlatformError("Cannot create " + m_writerName + ". " + detail::LastErrorText(GetLastError()));
    m_readEnd = reinterpret_cast<std::intptr_t>(file);
}

JobSink::~JobSink()
{
    if (m_readEnd != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_readEnd));
    DeleteFileW(windows::WideFromAnsi(m_writerName).c_str());
}

void JobSink::CloseWritingEnd() noexcept
{
    // The decoder held the only writing handle, and it has ended.
}

std::optional<std::size_t> JobSink::Read(std::span<char> buffer) noexcept
{
    // The handle's own position moves on with each read; only one thread reads.
    DWORD got = 0;
    const DWORD wanted = buffer.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buffer.size());
    if (!ReadFile(reinterpret_cast<HANDLE>(m_readEnd), buffer.data(), wanted, &got, nullptr))
        return std::nullopt;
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
