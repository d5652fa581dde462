#include "engine/texts/shown_text.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace vandrel {
namespace {

struct Range {
    char32_t first, last;
};

bool InRanges(char32_t c, std::span<const Range> ranges)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [c](const Range& range) { return c >= range.first && c <= range.last; });
}

// Control characters, line and paragraph separators, the format characters
// (Unicode category Cf), among them every bidirectional mark, embedding,
// override and isolate, and the letters and blanks that show nothing (the
// Hangul fillers, the braille blank, the rest of the default-ignorable code
// points): each can hide or reorder what a text says, or pass for nothing.
constexpr Range kHidden[] = {
    {0x0000, 0x001f},   {0x007f, 0x009f},   {0x00ad, 0x00ad},   {0x034f, 0x034f},   {0x0600, 0x0605},
    {0x061c, 0x061c},   {0x06dd, 0x06dd},   {0x070f, 0x070f},   {0x0890, 0x0891},   {0x08e2, 0x08e2},
    {0x115f, 0x1160},   {0x17b4, 0x17b5},   {0x180e, 0x180f},   {0x200b, 0x200f},   {0x2028, 0x202e},
    {0x2060, 0x206f},   {0x2800, 0x2800},   {0x3164, 0x3164},   {0xfeff, 0xfeff},   {0xffa0, 0xffa0},
    {0xfff0, 0xfffb},   {0x110bd, 0x110bd}, {0x110cd, 0x110cd}, {0x13430, 0x1343f}, {0x1bca0, 0x1bca3},
    {0x1d173, 0x1d17a}, {0xe0000, 0xe00ff}, {0xe01f0, 0xe0fff},
};

// The combining marks that belong to no script, the overlays among them, and
// the variation selectors: with a character before them they change how it
// looks; without one they stand alone as strokes and rings, or as nothing.
constexpr Range kCombining[] = {
    {0x0300, 0x036f}, {0x0483, 0x0489}, {0x180b, 0x180d}, {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff},
    {0x20d0, 0x20ff}, {0x3099, 0x309a}, {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f}, {0xe0100, 0xe01ef},
};

bool IsHidden(char32_t c) { return InRanges(c, kHidden); }
bool IsCombining(char32_t c) { return InRanges(c, kCombining); }
// A character a combining mark may sit on.
bool IsBase(char32_t c) { return c != U' ' && c != U'\u3000' && !IsHidden(c) && !IsCombining(c); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Leaves `at` on the next byte when the one there is no UTF-8.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    char32_t value;
    char32_t least;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, value = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, value = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        ++at;
        return std::nullopt;
    }
    if (at + length > text.size()) {
        ++at;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        value = (value << 6) | (byte(at + i) & 0x3f);
    }
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return value;
}

constexpr char32_t kReplacement = 0xfffd;

// The characters of `text`, each one that does not show as written replaced.
std::vector<char32_t> ShowableCharacters(std::string_view text, bool& replaced)
{
    std::vector<char32_t> characters;
    replaced = false;
    // Marks stack: each one after the first sits on the same character.
    bool afterBase = false;
    for (std::size_t at = 0; at < text.size();) {
        std::optional<char32_t> c = NextCodePoint(text, at);
        if (!c || IsHidden(*c) || (IsCombining(*c) && !afterBase)) {
            c = kReplacement;
            replaced = true;
        }
        if (!IsCombining(*c))
            afterBase = IsBase(*c);
        characters.push_back(*c);
    }
    return characters;
}

void AppendUtf8(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xc0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xe0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    }
}

} // namespace

bool ShowsAsWritten(std::string_view text)
{
    bool replaced = false;
    ShowableCharacters(text, replaced);
    return !replaced;
}

std::string ShowableText(std::string_view text, std::size_t maxCharacters)
{
    bool replaced = false;
    std::vector<char32_t> characters = ShowableCharacters(text, replaced);
    if (maxCharacters == 0)
        return {};
    if (characters.size() > maxCharacters) {
        const std::size_t kept = maxCharacters - 1;
        const std::size_t head = kept / 2;
        characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(head),
                         characters.end() - static_cast<std::ptrdiff_t>(kept - head));
        characters.insert(characters.begin() + static_cast<std::ptrdiff_t>(head), U'\u2026');
    }
    std::string shown;
    for (const char32_t c : characters)
        AppendUtf8(shown, c);
    return shown;
}

} // namespace vandrel
