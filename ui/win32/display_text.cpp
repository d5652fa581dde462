/*
 * Turns engine messages into wide text for display. Known ANSI paths are read in the ANSI code
 * page; each remaining line is read as UTF-8 when that conversion gives a value, and as ANSI
 * otherwise.
 */
#include "ui/win32/display_text.h"

#include "engine/platform/windows/code_pages.h"

#include <windows.h>

#include <algorithm>

namespace vandrel::win32 {
namespace {

std::wstring LineForDisplay(std::string_view line)
{
    if (auto utf8 = windows::WideFrom(line, CP_UTF8))
        return *std::move(utf8);
    return windows::WideFromAnsi(line);
}

// Lines outside the known paths.
std::wstring FreeTextForDisplay(std::string_view text)
{
    std::wstring wide;
    std::size_t start = 0;
    // Using <= lets an empty text, or one ending in a newline, still produce its final empty line.
    // Example: "a\nb" gives "a", a newline, then "b".
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        wide += LineForDisplay(text.substr(start, end - start));
        if (end == text.size())
            break;
        wide += L'\n';
        start = end + 1;
    }
    return wide;
}

} // namespace

std::wstring WideFromUtf8(std::string_view text)
{
    if (auto wide = windows::WideFrom(text, CP_UTF8))
        return *std::move(wide);
    return windows::WideFromAnsi(text);
}

std::wstring MessageForDisplay(std::string_view message, const std::vector<std::string>& ansiTexts)
{
    // Longest first, so that a path is never read as a shorter one it starts with.
    std::vector<std::string_view> known(ansiTexts.begin(), ansiTexts.end());
    // An empty text would match at every position without moving `at` forward, so the scan would
    // never end.
    std::erase_if(known, [](std::string_view text) { return text.empty(); });
    std::ranges::sort(known, [](std::string_view a, std::string_view b) { return a.size() > b.size(); });

    std::wstring wide;
    std::size_t freeStart = 0;
    std::size_t at = 0;
    while (at < message.size()) {
        const auto match = std::ranges::find_if(known, [&](std::string_view text) {
            return message.substr(at, text.size()) == text;
        });
        // With no match, this byte joins the free text and the scan moves on by one.
        if (match == known.end()) {
            ++at;
            continue;
        }
        wide += FreeTextForDisplay(message.substr(freeStart, at - freeStart));
        wide += windows::WideFromAnsi(*match);
        at += match->size();
        freeStart = at;
    }
    wide += FreeTextForDisplay(message.substr(freeStart));
    return wide;
}

} // namespace vandrel::win32
