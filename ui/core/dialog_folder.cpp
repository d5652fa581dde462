/*
 * Chooses a file dialog's start folder: the folder of an absolute field if it exists, else the
 * last chosen folder if it is absolute and exists, else home.
 */
#include "ui/core/dialog_folder.h"

namespace vandrel {

namespace {

bool IsAbsolute(std::string_view path, PathSyntax syntax)
{
    if (syntax == PathSyntax::Posix)
        return !path.empty() && path.front() == '/';
    // "C:\..." or "\\server\..."
    return (path.size() >= 3 && path[1] == ':' && path[2] == '\\') || path.starts_with("\\\\");
}

} // namespace

std::string DialogStartFolder(std::string_view fieldText, std::string_view lastChosenFolder,
                              std::string_view home, PathSyntax syntax,
                              const std::function<bool(const std::string&)>& isFolder)
{
    if (IsAbsolute(fieldText, syntax)) {
        const std::string folder = FolderPart(fieldText, syntax);
        // An empty folder part is skipped, and isFolder sends a folder that is gone on to the next
        // choice.
        if (!folder.empty() && isFolder(folder))
            return folder;
    }
    if (IsAbsolute(lastChosenFolder, syntax) && isFolder(std::string(lastChosenFolder)))
        return std::string(lastChosenFolder);
    return std::string(home);
}

} // namespace vandrel
