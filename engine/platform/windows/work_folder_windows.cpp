// The work folder on Windows: a folder of Vandrel's own inside the user's
// temporary folder, or in the user's local application data when that one
// is not the user's alone.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/short_names.h"
#include "engine/platform/windows/windows_internal.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <vector>

namespace vandrel::platform {
using namespace detail;

namespace {

std::string NotPrivate(const std::string& folder)
{
    return "The work folder \"" + folder +
           "\" is not private: it must be a folder of your own that no one else can write to";
}

// True when `sid` is the user's own account or one of the system's that can
// do anything anyway (SYSTEM, the administrators), or stands for the owner.
bool Trusted(PSID sid, const std::vector<unsigned char>& user)
{
    if (EqualSid(sid, const_cast<unsigned char*>(user.data())))
        return true;
    for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid})
        if (IsWellKnownSid(sid, type))
            return true;
    return false;
}

// True when the folder open as `folder` is owned by the user and no one else
// may add, remove or change what is in it, nor what is made in it later.
bool OnlyTheUserWrites(HANDLE folder, const std::vector<unsigned char>& user)
{
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const std::unique_ptr<void, decltype(&LocalFree)> freed(descriptor, &LocalFree);
    // A missing access list lets everyone in.
    if (owner == nullptr || !Trusted(owner, user) || acl == nullptr)
        return false;
    constexpr ACCESS_MASK kWrites = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                    FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                    GENERIC_ALL | MAXIMUM_ALLOWED;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry))
            return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE)
            continue;
        // Entries that grant in ways not looked into here are taken as granting.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kWrites) != 0 && !Trusted(&allowed->SidStart, user))
            return false;
    }
    return true;
}

// Makes (the user's alone) or opens the folder `folder`, which must then be
// a folder of the user's own: no file, no link or junction to somewhere else,
// and no one else may write to it. Empty, with `why`, when it is not.
bool UsablePlace(const std::string& folder, const PrivateSecurity& security, std::string& why)
{
    const std::wstring wide = windows::WideFromAnsi(folder);
    if (!CreateDirectoryW(wide.c_str(), const_cast<SECURITY_ATTRIBUTES*>(&security.attributes)) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        why = "Cannot create the work folder \"" + folder + "\". " + LastErrorText(GetLastError());
        return false;
    }
    Handle entry(OpenForAttributes(folder, false, READ_CONTROL));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!entry.Valid() || !GetFileInformationByHandle(entry.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        why = "Cannot use the work folder \"" + folder + "\". It is not a folder of its own.";
        return false;
    }
    if (!OnlyTheUserWrites(entry.Get(), security.user)) {
        why = NotPrivate(folder);
        return false;
    }
    return true;
}

// The user's local application data folder (%LOCALAPPDATA%), empty when unset.
std::string LocalApplicationData()
{
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", path, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2)
        return {};
    const std::optional<std::string> ansi = windows::CarriedPath(std::wstring(path, length));
    return ansi ? WithSeparator(*ansi) : std::string();
}

} // namespace

std::string PrivateWorkFolder(const std::string& tempFolder)
{
    // The user's temporary folder is normally the user's own (under the
    // profile), but every program the user runs shares it, and it may be
    // shared with other accounts: the scratch files with fixed names live in
    // a folder of Vandrel's own inside it, made for the user alone, and an
    // existing one is used only when no one else may write to it.
    const std::string temp = WithSeparator(tempFolder);
    const DWORD attributes = GetFileAttributesW(windows::WideFromAnsi(temp).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw PlatformError("Cannot use the work folder \"" + temp + "\". " + LastErrorText(GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        throw PlatformError("Cannot use the work folder \"" + temp + "\". " + LastErrorText(ERROR_DIRECTORY));
    const std::unique_ptr<PrivateSecurity> security = MakePrivateSecurity();
    if (!security)
        throw PlatformError("Cannot make the work folder private. " + LastErrorText(GetLastError()));

    std::string folder = temp + "Vandrel\\";
    std::string why;
    if (!UsablePlace(folder, *security, why)) {
        // Else a folder in the user's own profile, as on Linux.
        const std::string local = LocalApplicationData();
        std::string elsewhere;
        if (local.empty() || !(CreateDirectoryW(windows::WideFromAnsi(local + "Vandrel").c_str(),
                                                &security->attributes) ||
                               GetLastError() == ERROR_ALREADY_EXISTS) ||
            !UsablePlace(local + "Vandrel\\work\\", *security, elsewhere))
            throw PlatformError(why);
        folder = local + "Vandrel\\work\\";
    }
    // cmd.exe expands "%NAME%" in its command line, which names the job
    // script in this folder: the folder's short name may do without "%".
    if (folder.find('%') != std::string::npos) {
        const std::wstring wide = windows::WideFromAnsi(folder);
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

} // namespace vandrel::platform
