// Files and folders on Windows: the folders the program uses, presence, kinds
// and sizes of entries, deletion, text and program files, reading, stamps,
// code-page fit and the lock. Engine texts are in the ANSI code page; they
// cross into the wide API here, and texts the system reports come back only
// when the ANSI code page carries them exactly.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/windows_internal.h"

#include <windows.h>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::platform {
using namespace detail;
namespace {

// Creates or empties a file for this process's exclusive use.
HANDLE CreateForWriting(const std::string& path)
{
    return CreateFileW(windows::WideFromAnsi(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}


bool GetFileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    Handle file(CreateFileW(windows::WideFromAnsi(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.Valid() && GetFileInformationByHandle(file.Get(), &info);
}


} // namespace

char PathSeparator() noexcept { return '\\'; }

bool IsWindowsLeadByte(unsigned char c) noexcept
{
    return IsDBCSLeadByte(c) != 0;
}

std::string TempFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
        buffer.resize(length);
        length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length > buffer.size())
        throw PlatformError("Cannot find the temporary folder. " + LastErrorText(GetLastError()));
    return WithSeparator(AnsiPath(std::wstring(buffer.data(), length), "temporary folder"));
}

std::string ProgramFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw PlatformError("Cannot find the program's folder. " + LastErrorText(GetLastError()));
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            return path.empty() ? std::string()
                                : AnsiPath(path.substr(0, path.find_last_of(L"\\:") + 1), "program folder");
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string CurrentFolder()
{
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::vector<wchar_t> buffer(size + 1);
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size())
        throw PlatformError("Cannot read the current folder. " + LastErrorText(GetLastError()));
    return WithSeparator(AnsiPath(std::wstring(buffer.data(), length), "current folder"));
}

void SetCurrentFolder(const std::string& folder) noexcept
{
    SetCurrentDirectoryW(windows::WideFromAnsi(folder).c_str());
}

bool IsSpecialFile(const std::string& path) noexcept
{
    // A device such as CON is found in every folder; everything else in a
    // Windows folder is a file or a folder.
    try {
        return NamesADevice(path);
    } catch (...) {
        return false;
    }
}

bool FileExists(const std::string& path) noexcept
{
    // A wildcard would let FindFirstFile report some other file as present;
    // a device such as CON is found in every folder.
    if (path.empty() || path.find_first_of("*?") != std::string::npos || NamesADevice(path))
        return false;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(windows::WideFromAnsi(path).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool SameFile(const std::string& a, const std::string& b) noexcept
{
    if (a == b)
        return true;
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    return GetFileIdentity(a, infoA) && GetFileIdentity(b, infoB) &&
           infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

std::optional<std::string> FindFileIgnoringCase(const std::string& folder, const std::string& name)
{
    if (name.find_first_of("*?") != std::string::npos)
        return std::nullopt;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(windows::WideFromAnsi(folder + name).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return std::nullopt;
    FindClose(search);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    // The file system ignores letter case; the name as found is what it holds.
    return windows::CodePageFrom(entry.cFileName, CP_ACP).value_or(name);
}

void DeleteFileQuietly(const std::string& path) noexcept
{
    DeleteFileW(windows::WideFromAnsi(path).c_str());
}

EntryKind KindOfEntry(const std::string& path) noexcept
{
    try {
        if (path.empty())
            return EntryKind::Missing;
        // Opening CON or CONIN$ would give the console, which is no file.
        if (NamesADevice(path))
            return EntryKind::Other;
        Handle entry(OpenForAttributes(path, false));
        if (!entry.Valid()) {
            // Something that is there but cannot be opened is still there.
            const DWORD attributes = GetFileAttributesW(windows::WideFromAnsi(path).c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES)
                return EntryKind::Missing;
            return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0
                       ? EntryKind::RegularFile
                       : EntryKind::Other;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        return IsRegularFile(entry.Get(), info) ? EntryKind::RegularFile : EntryKind::Other;
    } catch (...) {
        return EntryKind::Missing;
    }
}

std::string EncoderReasonWords(std::string_view englishWords)
{
    // The C library's words for the failures the explanations cover, and the
    // Windows errors behind the same failures.
    constexpr std::pair<std::string_view, DWORD> kErrors[] = {
        {"No such file or directory", ERROR_PATH_NOT_FOUND},
        {"Permission denied", ERROR_ACCESS_DENIED},
        {"Read-only file system", ERROR_WRITE_PROTECT},
        {"No space left on device", ERROR_DISK_FULL},
        {"File too large", ERROR_FILE_TOO_LARGE},
    };
    for (const auto& [words, error] : kErrors) {
        if (words == englishWords)
            return EncoderReasonText(error);
    }
    return std::string(englishWords);
}

void WriteTextFile(const std::string& path, const std::string& content)
{
    Handle file(CreateForWriting(path));
    if (!file.Valid())
        throw InOutError(InOutCode(GetLastError()));
    if (!WriteAll(file.Get(), content.data(), content.size()))
        throw InOutError(InOutCode(GetLastError()));
    if (!file.Close())
        throw InOutError(InOutCode(GetLastError()));
}

void WriteExecutableFile(const std::string& path, std::span<const unsigned char> content)
{
    Handle file(CreateForWriting(path));
    if (!file.Valid())
        throw PlatformError("Cannot create file \"" + path + "\". " + LastErrorText(GetLastError()));
    const bool written = WriteAll(file.Get(), content.data(), content.size());
    if (!file.Close() || !written)
        throw PlatformError("Stream write error");
}

std::string ReadFirstLine(const std::string& path)
{
    Handle file(CreateFileW(windows::WideFromAnsi(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        throw InOutError(InOutCode(GetLastError()));
    std::string line;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr))
            throw InOutError(InOutCode(GetLastError()));
        if (got == 0)
            return line;
        for (DWORD i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\n' || c == '\x1a')
                return line;
            if (c != '\r')
                line += c;
        }
    }
}

std::optional<std::uint64_t> FileSize(const std::string& path) noexcept
{
    try {
        if (path.empty())
            return std::nullopt;
        Handle file(OpenForAttributes(path, true));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!file.Valid() || !IsRegularFile(file.Get(), info))
            return std::nullopt;
        return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    } catch (...) {
        return std::nullopt;
    }
}

FileReader::FileReader(const std::string& path, bool followLinks) noexcept
{
    try {
        if (NamesADevice(path))
            return;
        HANDLE file = CreateFileW(windows::WideFromAnsi(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!IsRegularFile(file, info)) {
            CloseHandle(file);
            return;
        }
        m_file = reinterpret_cast<std::intptr_t>(file);
        m_size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    } catch (...) {
    }
}

std::function<void()> g_betweenInputLookAndOpen;

std::optional<HeldInput> HoldInput(const std::string& path) noexcept
{
    try {
        if (path.empty() || NamesADevice(path))
            return std::nullopt;
        // Others may read it, as the job's own programs do, but none may
        // write, rename or delete it until the job lets go.
        HANDLE file = CreateFileW(windows::WideFromAnsi(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return std::nullopt;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!IsRegularFile(file, info)) {
            CloseHandle(file);
            return std::nullopt;
        }
        return HeldInput{path, reinterpret_cast<std::intptr_t>(file)};
    } catch (...) {
        return std::nullopt;
    }
}

void ReleaseInput(HeldInput& input) noexcept
{
    if (input.file != -1)
        CloseHandle(reinterpret_cast<HANDLE>(input.file));
    input.file = -1;
}

FileReader::~FileReader()
{
    if (m_file != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_file));
}

std::optional<std::size_t> FileReader::ReadInto(std::uint64_t offset, std::span<char> buffer) const noexcept
{
    if (m_file == -1)
        return std::nullopt;
    std::size_t got = 0;
    while (got < buffer.size()) {
        // The offset travels with each read, as pread's does.
        OVERLAPPED at{};
        const std::uint64_t position = offset + got;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const std::size_t left = buffer.size() - got;
        DWORD n = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(m_file), buffer.data() + got,
                      left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left), &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t count) noexcept
{
    return FileReader(path, false).ReadAt(0, count);
}

bool PathFitsCodePages(const std::string& path) noexcept
{
    try {
        // Bytes 1..31 name no Windows file; 0x1A stands for a character the
        // ANSI code page could not carry. Line breaks have their own refusal.
        for (const char c : path) {
            if (c > 0 && c < 0x20 && c != '\r' && c != '\n')
                return false;
        }
        const auto wide = windows::WideFrom(path, CP_ACP);
        return wide && windows::CodePageFrom(*wide, CP_ACP) == path && windows::CodePageFrom(*wide, CP_OEMCP);
    } catch (...) {
        return false;
    }
}

std::string InterpreterText(const std::string& text)
{
    if (auto oem = windows::OemFromAnsi(text))
        return *oem;
    throw PlatformError("The job script cannot be written in the system's code page");
}

LockHandle TryLockFile(const std::string& path) noexcept
{
    // Not inherited by the job's processes; the system releases the lock
    // when the handle is closed or the process ends.
    const HANDLE file = CreateFileW(windows::WideFromAnsi(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return kNoLock;
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        CloseHandle(file);
        return kNoLock;
    }
    return reinterpret_cast<LockHandle>(file);
}

void UnlockFile(LockHandle lock) noexcept
{
    if (lock != kNoLock)
        CloseHandle(reinterpret_cast<HANDLE>(lock));
}

std::optional<FileStamp> StampOfFile(const std::string& path) noexcept
{
    try {
        // A device or a pipe is never opened: that could wait for its other end.
        if (path.empty() || NamesADevice(path))
            return std::nullopt;
        Handle file(CreateFileW(windows::WideFromAnsi(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return file.Valid() ? StampOfHandle(file.Get()) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<FileStamp> FileReader::Stamp() const noexcept
{
    if (m_file == -1)
        return std::nullopt;
    return StampOfHandle(reinterpret_cast<HANDLE>(m_file));
}

} // namespace vandrel::platform
