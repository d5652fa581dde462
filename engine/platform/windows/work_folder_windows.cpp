// The work folder on Windows: a folder of Vandrel's own inside the user's
// temporary folder.

#include "engine/platform/platform.h"

#include "engine/platform/errors.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/windows_internal.h"

#include <windows.h>

namespace vandrel::platform {
using namespace detail;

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

} // namespace vandrel::platform
