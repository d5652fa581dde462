#include "engine/texts/shown_names.h"

#include "engine/texts/shown_text.h"

namespace vandrel {

bool IsPrintableName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxShownNameBytes)
        return false;
    return ShowsAsWritten(name);
}

std::optional<std::string> ShownPlainSourceName(std::string_view name)
{
    // Decoded first: in a double-byte code page a backslash byte may be the
    // second half of a character.
    std::optional<std::string> utf8 = HeaderNameAsUtf8(name);
    if (!utf8)
        return std::nullopt;
    // The encoder cuts its names only at '/': on Windows the whole path it
    // was given stays in the header.
    const std::size_t separator = utf8->find_last_of("/\\");
    if (separator != std::string::npos)
        utf8->erase(0, separator + 1);
    if (!IsPrintableName(*utf8))
        return std::nullopt;
    return utf8;
}

std::string QuotedName(std::string_view name)
{
    return "「" + std::string(name) + "」";
}

} // namespace vandrel
