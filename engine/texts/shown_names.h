#pragma once
// Names read from a patch's header as the window may show them: never taken as
// paths, and only when nothing in them can hide or disguise the text around them.

#include "engine/platform/header_names.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// The most a name may have to be shown to the user.
inline constexpr std::size_t kMaxShownNameBytes = 255;

// True when a name read from a patch may be shown in the window's text:
// UTF-8 of at most kMaxShownNameBytes bytes, not empty, that shows as
// written (ShowsAsWritten: no control, format, bidirectional or invisible
// characters). Any other name is not shown at all.
bool IsPrintableName(std::string_view name);

// The original's name from a header without digests as the window may show
// it: as UTF-8 (HeaderNameAsUtf8), only its last part when it holds folders,
// and printable (IsPrintableName); nullopt otherwise.
std::optional<std::string> ShownPlainSourceName(std::string_view name);

// A shown name between corner brackets, 「name」, so that where it ends and
// the program's own words begin is plain, whatever the name holds (blanks,
// ideographic spaces, words that read like the program's).
std::string QuotedName(std::string_view name);

} // namespace vandrel
