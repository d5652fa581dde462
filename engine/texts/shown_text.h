#pragma once
// Text that comes from outside the program, such as a name in a patch's
// header or a line of the encoder's messages, as the window may show it:
// nothing in it may hide, reorder or disguise what the rest says.

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel {

// True when `text` is UTF-8 in which every character shows as itself: no
// control, format or bidirectional characters, no letters that show nothing,
// and no combining mark without a character before it to sit on.
bool ShowsAsWritten(std::string_view text);

// `text` made fit to be shown: each byte that is not UTF-8 and each character
// ShowsAsWritten refuses becomes U+FFFD. A text of more than `maxCharacters`
// keeps its start and its end around a "…", since a message says what went
// wrong first and why last.
std::string ShowableText(std::string_view text, std::size_t maxCharacters);

} // namespace vandrel
