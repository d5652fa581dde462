#pragma once
// The relative paths a set carries: a manifest or member path must stay in
// its folder and be a name both Linux and Windows can carry, so that a set
// made on one applies on the other and never writes outside its output.

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::sets {

inline constexpr std::string_view kScratchPrefix = ".vandrel-";

// Why `path` (relative, '/'-separated, UTF-8) cannot be a set's path, in
// Chinese for the user; nullopt when it can. Refused: empty parts, "." and
// "..", a leading '/' or '\\', a drive letter, '\\' or ':' anywhere, control
// characters, the characters Windows keeps out of names (<>"|?*), parts that
// end in a dot or a space, Windows' device names (CON, NUL, COM1, ...), and
// a first part that begins with kScratchPrefix, which names the program's own
// files inside an output folder being built.
std::optional<std::string> MemberPathRefusal(std::string_view path);

// Two paths with the same key name the same file on a system that ignores
// letter case (Windows, macOS) or composes accented letters (macOS): the
// path in Unicode's composed form, ASCII letters folded.
std::string CaseFoldedKey(std::string_view path);

} // namespace vandrel::sets
