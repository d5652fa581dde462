#pragma once
// Names read from a patch's header, turned into the window's text with the
// system's own code page where it has one.

#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// A name from a header as UTF-8 for the window's text. Linux: the bytes as
// they stand. Windows: a name that is not UTF-8 is read in the ANSI code page,
// the one xdelta3 writes names in there; nullopt when that fails too.
std::optional<std::string> HeaderNameAsUtf8(std::string_view name);

} // namespace vandrel
