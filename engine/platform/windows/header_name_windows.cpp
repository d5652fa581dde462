#include "engine/platform/header_names.h"

#include "engine/platform/windows/code_pages.h"

#include <windows.h>

namespace vandrel {

std::optional<std::string> HeaderNameAsUtf8(std::string_view name)
{
    // Upstream's Linux patches carry UTF-8; a patch made on Windows carries
    // the ANSI code page of the machine that made it, taken here as this one's.
    if (windows::WideFrom(name, CP_UTF8))
        return std::string(name);
    if (const auto wide = windows::WideFrom(name, CP_ACP))
        return windows::CodePageFrom(*wide, CP_UTF8);
    return std::nullopt;
}

} // namespace vandrel
