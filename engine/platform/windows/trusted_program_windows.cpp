// Which external encoder may run on Windows: a regular file on a disk, no link
// or junction, that was not downloaded. Judged at start and again before each
// job, so that one replaced meanwhile is judged as it is now.

#include "engine/platform/platform.h"

#include "engine/platform/windows/windows_internal.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

namespace vandrel::platform {
using namespace detail;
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

bool IsTrustedProgramAt(const std::string& path)
{
    // Who may write to it or its folder (the ACLs) is not looked at.
    try {
        Handle file(OpenForAttributes(path, false));
        BY_HANDLE_FILE_INFORMATION info{};
        return file.Valid() && IsRegularFile(file.Get(), info) && !CameFromTheInternet(path);
    } catch (...) {
        return false;
    }
}

} // namespace

bool IsTrustedProgram(const std::string& folder, const std::string& name)
{
    try {
        return IsTrustedProgramAt((folder.empty() ? CurrentFolder() : folder) + name);
    } catch (...) {
        return false;
    }
}

std::optional<std::string> ProgramToRun(const std::string& path)
{
    if (IsTrustedProgramAt(path))
        return path;
    return std::nullopt;
}

} // namespace vandrel::platform
