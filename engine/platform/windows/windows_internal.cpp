/*
 * Windows helpers shared by the platform code: paths and folders as ANSI texts, readable texts for
 * system error codes, a write loop, and opening a path for its attributes. They also tell regular
 * files by handle, give file IDs and stamps, spot device names, and build a security descriptor
 * that admits the current user alone. Most report failure by an empty value, false, nullopt or an
 * invalid handle; AnsiPath throws instead.
 */
#include "engine/platform/windows/windows_internal.h"

#include "engine/platform/errors.h"
#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/short_names.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vandrel::platform::detail {

// An empty text becomes a lone backslash.
std::string WithSeparator(std::string folder)
{
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/'))
        folder += '\\';
    return folder;
}

std::string AnsiPath(const std::wstring& path, const char* what)
{
    if (auto ansi = windows::CarriedPath(path))
        return *ansi;
    throw PlatformError(std::string("The ") + what + " \"" + windows::AnsiFromUserText(path) +
                        "\" cannot be named in the system's code page, and the disk gives it no short name. "
                        "Move it to a folder whose name has only characters of the system's language.");
}

std::string LastErrorText(DWORD error)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // The system allocates the text itself, and LocalFree releases it; trailing line breaks and
    // blanks are cut, so "…specified.\r\n" ends at the full stop.
    std::string reason = length > 0 ? std::string(text, length) : "System error " + std::to_string(error);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

// Unlike LastErrorText, this fills a fixed 256-byte buffer in the neutral language and keeps
// trailing blanks; a code with no text gives "System error N".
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

// Disk-full codes become 101 and bad-name codes 3; any other code passes through unchanged.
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

bool WriteAll(HANDLE file, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // Chunks of at most 1 GiB keep the count within a DWORD; a write that reports zero bytes
        // counts as failure, so the loop cannot spin forever.
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

HANDLE OpenForAttributes(const std::string& path, bool followLinks, DWORD access)
{
    // Sharing all three modes opens files that others hold open. Backup semantics lets folders
    // open too. Without followLinks the link itself is opened, so IsRegularFile then sees its
    // reparse attribute and refuses it.
    return CreateFileW(windows::WideFromAnsi(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool IsRegularFile(HANDLE file, BY_HANDLE_FILE_INFORMATION& info)
{
    // Only a disk file that is neither folder, reparse point nor device passes; on success `info`
    // is filled for the caller.
    constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & kNotAFile) == 0;
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<FileId> IdOfHandle(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return IdOf(info);
}

std::optional<FileStamp> StampOfHandle(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    // The two times are the raw LastWriteTime and ChangeTime of FILE_BASIC_INFO.
    if (!IsRegularFile(file, info) || !GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times))
        return std::nullopt;
    const FileId id = IdOf(info);
    FileStamp stamp;
    stamp.device = id.volume;
    stamp.file = id.index;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modified = times.LastWriteTime.QuadPart;
    stamp.changed = times.ChangeTime.QuadPart;
    return stamp;
}

bool NamesADevice(const std::string& path)
{
    if (path.starts_with("\\\\.\\") || path.starts_with("//./"))
        return true;
    // The last part of the path; "C:CON" names the device too.
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // A colon at index 1 ends a drive prefix. A DBCS lead byte takes its trail byte with it,
        // so a trail byte equal to '\\' is not taken for a separator.
        if (c == '\\' || c == '/' || (c == ':' && i == 1))
            start = i + 1;
        else if (IsDBCSLeadByte(c) && i + 1 < path.size())
            ++i;
    }
    // The base stops at the first dot; with no dot, find gives npos and substr takes the rest. For
    // "C:\out\nul .txt" the base is "nul ", which becomes "NUL".
    std::string base = path.substr(start, path.find('.', start) - start);
    // Windows drops blanks at the end of a name before it looks for a device.
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end())
        return true;
    // COM1 to COM9 and LPT1 to LPT9 only; COM0 or COM10 are not matched.
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
           base[3] <= '9';
}

} // namespace vandrel::platform::detail

namespace vandrel::platform::detail {

std::vector<unsigned char> CurrentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    Handle owned(token);
    DWORD size = 0;
    // The first call only reports the size the token's user entry needs.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (!IsValidSid(sid))
        return {};
    const auto* bytes = static_cast<const unsigned char*>(sid);
    // The SID's bytes are copied out, so they outlive the buffer they were read from.
    return {bytes, bytes + GetLengthSid(sid)};
}

std::unique_ptr<PrivateSecurity> MakePrivateSecurity()
{
    // The attributes point at the descriptor, and the descriptor at the ACL vector, all inside
    // this object; it stays where make_unique put it, and its ACL vector is never resized
    // afterwards.
    auto security = std::make_unique<PrivateSecurity>();
    security->user = CurrentUserSid();
    if (security->user.empty())
        return nullptr;
    // Room for the ACL header, one allowed entry and the SID.
    const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + security->user.size());
    security->acl.resize(aclSize);
    auto* acl = reinterpret_cast<ACL*>(security->acl.data());
    // Files and folders made inside a private folder are private too.
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL,
                               security->user.data()) ||
        !InitializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&security->descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&security->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return nullptr;
    security->attributes.nLength = sizeof security->attributes;
    security->attributes.lpSecurityDescriptor = &security->descriptor;
    // Handles opened with these attributes are not inherited by started processes.
    security->attributes.bInheritHandle = FALSE;
    return security;
}

} // namespace vandrel::platform::detail
