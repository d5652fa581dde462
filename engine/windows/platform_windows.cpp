// The Windows side of the platform layer. Engine texts are in the ANSI code
// page; they cross into the wide API here, and texts the system reports come
// back only when the ANSI code page carries them exactly.

#include "engine/platform.h"

#include "engine/errors.h"
#include "engine/paths.h"
#include "engine/windows/code_pages.h"
#include "engine/windows/short_names.h"

#include <windows.h>
#include <bcrypt.h>
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::platform {
namespace {

std::string WithSeparator(std::string folder)
{
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/'))
        folder += '\\';
    return folder;
}

// A folder the system reports, as an engine text: by its short name when the
// code pages cannot carry its name.
std::string AnsiPath(const std::wstring& path, const char* what)
{
    if (auto ansi = windows::CarriedPath(path))
        return *ansi;
    throw PlatformError(std::string("The ") + what + " \"" + windows::AnsiFromUserText(path) +
                        "\" cannot be named in the system's code page, and the disk gives it no short name. "
                        "Move it to a folder whose name has only characters of the system's language.");
}

// The system's reason for the last failure, in the system's language.
std::string LastErrorText(DWORD error)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 ? std::string(text, length) : "System error " + std::to_string(error);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

// Win32 error codes 2 to 5 are the text-file routines' codes themselves.
int InOutCode(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return 101;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return 3;
    default: return static_cast<int>(error);
    }
}

class Handle final {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle()
    {
        if (Valid())
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE Get() const { return m_handle; }
    // Closes now; false when closing failed (a delayed write error).
    bool Close()
    {
        const bool ok = CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE)) != 0;
        return ok;
    }

private:
    HANDLE m_handle;
};

// Creates or empties a file for this process's exclusive use.
HANDLE CreateForWriting(const std::string& path)
{
    return CreateFileW(windows::WideFromAnsi(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool GetFileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    Handle file(CreateFileW(windows::WideFromAnsi(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.Valid() && GetFileInformationByHandle(file.Get(), &info);
}


// The reason for a failure in the words the encoder itself would print for
// it: FormatMessage in the user's language, without the line end.
std::string EncoderReasonText(DWORD error)
{
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    std::string reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
        reason.pop_back();
    return reason.empty() ? "System error " + std::to_string(error) : reason;
}

// Opens whatever `path` names for reading its attributes only. With
// `followLinks` false a reparse point (a link, a junction) is opened itself.
HANDLE OpenForAttributes(const std::string& path, bool followLinks)
{
    return CreateFileW(windows::WideFromAnsi(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

// True for a file on a disk: no folder, no reparse point, no device or pipe.
bool IsRegularFile(HANDLE file, BY_HANDLE_FILE_INFORMATION& info)
{
    constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & kNotAFile) == 0;
}

// Random bytes from the system's generator. bcrypt.dll is no KnownDLL:
// imported statically it would be looked for beside the program first, before
// any code of ours could restrict the search, so a bcrypt.dll planted in the
// Downloads folder would run. It is loaded here from the system folder only.
bool SystemRandom(unsigned char* bytes, ULONG count)
{
    using GenRandom = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
    static const GenRandom generate = [] {
        const HMODULE bcrypt = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return bcrypt ? reinterpret_cast<GenRandom>(reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptGenRandom")))
                      : nullptr;
    }();
    return generate && BCRYPT_SUCCESS(generate(nullptr, bytes, count, BCRYPT_USE_SYSTEM_PREFERRED_RNG));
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

bool IsSpecialFile(const std::string& /*path*/) noexcept
{
    // Names in a Windows folder are files or folders; devices are refused by
    // FileExists and the encoder alike.
    return false;
}

bool FileExists(const std::string& path) noexcept
{
    // A wildcard would let FindFirstFile report some other file as present.
    if (path.empty() || path.find_first_of("*?") != std::string::npos)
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

std::optional<FileBeside> CreateFileBeside(const std::string& path, std::string& reason,
                                           const RandomNamePart& randomPart)
{
    const std::string folder = FolderPart(path, PathSyntax::Windows);
    std::wstring name = windows::WideFromAnsi(path.substr(folder.size()));
    constexpr std::wstring_view kTag = L".vandrel-";
    constexpr std::wstring_view kExtension = L".tmp";
    constexpr std::size_t kRandomLength = 6;
    // NTFS takes names of at most 255 UTF-16 units. A name that fits keeps
    // fitting; one that is already too long fails as the encoder's own open would.
    constexpr std::size_t kLongestName = 255;
    const std::size_t added = kTag.size() + kRandomLength + kExtension.size();
    if (name.size() <= kLongestName && name.size() + added > kLongestName)
        name.resize(kLongestName - added);

    constexpr std::wstring_view kAlphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS); ++attempt) {
        std::wstring candidateName = name + std::wstring(kTag);
        if (randomPart) {
            for (const char c : randomPart())
                candidateName += static_cast<wchar_t>(static_cast<unsigned char>(c));
        } else {
            unsigned char random[kRandomLength];
            if (!SystemRandom(random, sizeof random)) {
                error = ERROR_GEN_FAILURE;
                break;
            }
            for (const unsigned char byte : random)
                candidateName += kAlphabet[byte % kAlphabet.size()];
        }
        candidateName += kExtension;
        const std::optional<std::string> ansiName = windows::CodePageFrom(candidateName, CP_ACP);
        if (!ansiName) {
            error = ERROR_INVALID_NAME;
            break;
        }
        const std::string candidate = folder + *ansiName;
        // CREATE_NEW fails on any entry of that name, a link included, so
        // nothing is ever written through one. The new file gets the folder's
        // inherited permissions, as a file the encoder created would.
        Handle file(CreateFileW(windows::WideFromAnsi(candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid()) {
            error = GetLastError();
            continue;
        }
        FileBeside made;
        made.path = candidate;
        made.writerName = candidate;
        return made;
    }
    reason = EncoderReasonText(error);
    return std::nullopt;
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

void PutFileInPlace(const FileBeside& file, const std::string& to)
{
    const std::string& from = file.path;
    // A rename within the folder: the old file stays whole until the new one
    // takes its name, and the rename is on the disk before this returns.
    if (!MoveFileExW(windows::WideFromAnsi(from).c_str(), windows::WideFromAnsi(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw PlatformError("Cannot save the file \"" + to + "\". " + LastErrorText(GetLastError()));
}

void RemoveFileBeside(const FileBeside& file) noexcept
{
    DeleteFileQuietly(file.path);
}

void CloseFileBeside(FileBeside& /*file*/) noexcept
{
    // Nothing is held open here.
}

void NoteFileBeside(const std::string& /*notePath*/, const FileBeside& /*file*/)
{
    // The job object ends the encoder with the program.
}

void RemoveNotedFile(const std::string& /*notePath*/) noexcept
{
}

std::string PrivateWorkFolder(const std::string& tempFolder)
{
    // The user's temporary folder is the user's own on Windows (under the
    // profile, with the user's permissions), but every program the user runs
    // shares it: the scratch files with fixed names live in a folder of
    // Vandrel's own inside it, which inherits the temporary folder's permissions.
    const std::string temp = WithSeparator(tempFolder);
    const DWORD attributes = GetFileAttributesW(windows::WideFromAnsi(temp).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw PlatformError("Cannot use the work folder \"" + temp + "\". " + LastErrorText(GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        throw PlatformError("Cannot use the work folder \"" + temp + "\". " + LastErrorText(ERROR_DIRECTORY));

    std::string folder = temp + "Vandrel\\";
    const std::wstring wide = windows::WideFromAnsi(folder);
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw PlatformError("Cannot create the work folder \"" + folder + "\". " + LastErrorText(GetLastError()));
    // A folder of its own: no file, and no link or junction to somewhere else.
    {
        Handle entry(OpenForAttributes(folder, false));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!entry.Valid() || !GetFileInformationByHandle(entry.Get(), &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            throw PlatformError("Cannot use the work folder \"" + folder + "\". It is not a folder of its own.");
    }
    // cmd.exe expands "%NAME%" in its command line, which names the job
    // script in this folder: the folder's short name may do without "%".
    if (folder.find('%') != std::string::npos) {
        wchar_t shortName[MAX_PATH * 2];
        const DWORD length = GetShortPathNameW(wide.c_str(), shortName, MAX_PATH * 2);
        std::optional<std::string> ansi;
        if (length > 0 && length < MAX_PATH * 2)
            ansi = windows::CodePageFrom(std::wstring_view(shortName, length), CP_ACP);
        if (!ansi || ansi->find('%') != std::string::npos || !PathFitsCodePages(*ansi))
            throw PlatformError("Cannot use the work folder \"" + folder +
                                "\". Its path holds \"%\", which the command interpreter reads as the start of a "
                                "variable. Set TEMP and TMP to a folder whose path has no \"%\".");
        folder = WithSeparator(*ansi);
    }
    return folder;
}

namespace {

// True when the file carries the Mark of the Web of the Internet or of an
// untrusted site: a "Zone.Identifier" stream with ZoneId 3 or 4, as browsers
// and unpackers write it. A program started through cmd.exe never shows the
// warning Explorer would show for it, so such a file is not run at all.
bool CameFromTheInternet(const std::string& path)
{
    const std::optional<std::string> stream = ReadFileStart(path + ":Zone.Identifier", 4096);
    if (!stream)
        return false;
    std::size_t at = 0;
    while (at < stream->size()) {
        std::size_t end = stream->find('\n', at);
        if (end == std::string::npos)
            end = stream->size();
        std::string line = stream->substr(at, end - at);
        at = end + 1;
        // Blanks go; so do the zero bytes of a stream written in UTF-16.
        std::erase_if(line, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; });
        constexpr std::string_view kKey = "ZoneId=";
        if (line.size() > kKey.size() && std::equal(kKey.begin(), kKey.end(), line.begin(), [](char a, char b) {
                return (a | 0x20) == (b | 0x20);
            })) {
            const std::string zone = line.substr(kKey.size());
            return zone == "3" || zone == "4";
        }
    }
    return false;
}

} // namespace

bool IsTrustedProgram(const std::string& folder, const std::string& name)
{
    // Windows: a regular file on a disk that is no link or junction and that
    // was not downloaded. Who may write to it or its folder (the ACLs) is not
    // looked at.
    try {
        const std::string path = (folder.empty() ? CurrentFolder() : folder) + name;
        Handle file(OpenForAttributes(path, false));
        BY_HANDLE_FILE_INFORMATION info{};
        return file.Valid() && IsRegularFile(file.Get(), info) && !CameFromTheInternet(path);
    } catch (...) {
        return false;
    }
}

std::optional<std::string> ProgramToRun(const std::string& path)
{
    return path;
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

} // namespace vandrel::platform
