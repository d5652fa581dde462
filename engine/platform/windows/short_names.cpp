/*
 * Turns a wide path into an engine text that both code pages carry exactly. The path is first
 * tried as it stands: converted to the ANSI code page, then checked with PathFitsCodePages. If
 * that fails, its short name from the volume is tried the same way. PathFromUserText falls back
 * further, to the folder's carried path plus the plain name, and last to AnsiFromUserText.
 */
#include "engine/platform/windows/short_names.h"

#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"

#include <windows.h>

#include <vector>

namespace vandrel::windows {
namespace {

std::optional<std::string> AsCarried(std::wstring_view path)
{
    std::optional<std::string> ansi = CodePageFrom(path, CP_ACP);
    if (ansi && platform::PathFitsCodePages(*ansi))
        return ansi;
    return std::nullopt;
}

std::optional<std::wstring> ShortName(std::wstring_view path)
{
    const std::wstring whole(path);
    // Asked with no buffer, the call gives the size needed, terminating null included; zero means
    // no short name, for instance for a path that does not exist.
    const DWORD size = GetShortPathNameW(whole.c_str(), nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetShortPathNameW(whole.c_str(), buffer.data(), size);
    // A length at or above the buffer's size means the name needs more room than the first call
    // reported, and no name is given then.
    if (length == 0 || length >= size)
        return std::nullopt;
    return std::wstring(buffer.data(), length);
}

} // namespace

std::optional<std::string> CarriedPath(std::wstring_view path)
{
    if (auto carried = AsCarried(path))
        return carried;
    if (auto shortName = ShortName(path))
        return AsCarried(*shortName);
    return std::nullopt;
}

std::string PathFromUserText(std::wstring_view path)
{
    if (auto carried = CarriedPath(path))
        return *carried;
    // An output that is not there yet: its folder by its short name.
    const std::size_t split = path.find_last_of(L"\\/");
    // A path ending in a separator has no name of its own to add, so it goes straight to
    // AnsiFromUserText.
    if (split != std::wstring_view::npos && split + 1 < path.size()) {
        const auto folder = CarriedPath(path.substr(0, split + 1));
        const auto name = AsCarried(path.substr(split + 1));
        if (folder && name)
            return *folder + *name;
    }
    return AnsiFromUserText(path);
}

} // namespace vandrel::windows
