#pragma once
// The relative paths a set carries: a manifest or member path must stay in
// its folder and be a name both Linux and Windows can carry, so that a set
// made on one applies on the other and never writes outside its output.

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::sets {

// Why `path` (relative, '/'-separated, UTF-8) cannot be a set's path, in
// Chinese for the user; nullopt when it can. Refused: empty parts, "." and
// "..", a leading '/' or '\\', a drive letter, '\\' or ':' anywhere, control
// characters, the characters Windows keeps out of names (<>"|?*), parts that
// end in a dot or a space, and Windows' device names (CON, NUL, COM1, ...).
std::optional<std::string> MemberPathRefusal(std::string_view path);

// Two paths with the same key name the same file on a system that ignores
// letter case (Windows, macOS) or composes accented letters (macOS): the
// path in Unicode's composed form, ASCII letters folded.
std::string CaseFoldedKey(std::string_view path);

} // namespace vandrel::sets
