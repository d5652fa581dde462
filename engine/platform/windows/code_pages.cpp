/*
 * Converts text between Windows code pages and UTF-16 while refusing any conversion that would
 * lose a character. WideFrom and CodePageFrom are the strict pair, and CodePageFrom proves each
 * result by converting it back with WideFrom. WideFromAnsi and AnsiFromUserText are lenient and
 * never fail. OemFromAnsi chains the strict pair to carry ANSI bytes into the OEM code page.
 */
#include "engine/platform/windows/code_pages.h"

#include <windows.h>

namespace vandrel::windows {
namespace {

// UTF-8 as the system code page (a Windows 10 option) takes no "used
// default" flag; invalid characters are reported as errors instead.
bool IsUtf8(unsigned codePage)
{
    // CP_ACP and CP_OEMCP only name the system's pages, so they are resolved to the actual page
    // before being compared with CP_UTF8.
    if (codePage == CP_ACP)
        codePage = GetACP();
    else if (codePage == CP_OEMCP)
        codePage = GetOEMCP();
    return codePage == CP_UTF8;
}

} // namespace

std::optional<std::wstring> WideFrom(std::string_view text, unsigned codePage)
{
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    // The first call only measures; with MB_ERR_INVALID_CHARS, an invalid byte sequence makes it
    // return 0, which becomes nullopt.
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

std::optional<std::string> CodePageFrom(std::wstring_view text, unsigned codePage)
{
    if (text.empty())
        return std::string();
    const int size = static_cast<int>(text.size());
    const bool utf8 = IsUtf8(codePage);
    // WC_NO_BEST_FIT_CHARS keeps a character from silently turning into a look-alike, so any
    // character without an exact mapping sets usedDefault.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultFlag = utf8 ? nullptr : &usedDefault;
    const int length = WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, usedDefaultFlag);
    if (length <= 0 || usedDefault)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), size, bytes.data(), length, nullptr, usedDefaultFlag);
    if (usedDefault)
        return std::nullopt;
    // Some code pages map a character without reporting a default; only a
    // faithful round trip counts as carried.
    if (WideFrom(bytes, codePage) != std::wstring(text))
        return std::nullopt;
    return bytes;
}

std::wstring WideFromAnsi(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    // Bytes that cannot be converted give an empty string, not an error.
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string AnsiFromUserText(std::wstring_view text)
{
    if (auto whole = CodePageFrom(text, CP_ACP))
        return *whole;
    std::string bytes;
    // Converts one character at a time, keeping a surrogate pair whole, so that only the
    // characters the ANSI page cannot carry become the byte 0x1A.
    for (std::size_t i = 0; i < text.size();) {
        const bool pair = IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]);
        const std::size_t length = pair ? 2 : 1;
        const auto one = CodePageFrom(text.substr(i, length), CP_ACP);
        bytes += one ? *one : std::string(1, '\x1A');
        i += length;
    }
    return bytes;
}

std::optional<std::string> OemFromAnsi(std::string_view text)
{
    // Yields nullopt when the bytes are invalid in the ANSI page or the OEM page lacks a
    // character.
    const auto wide = WideFrom(text, CP_ACP);
    if (!wide)
        return std::nullopt;
    return CodePageFrom(*wide, CP_OEMCP);
}

} // namespace vandrel::windows
