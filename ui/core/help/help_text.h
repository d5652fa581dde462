#pragma once

#include <span>
#include <string_view>

namespace vandrel {

// The text of the help page's scrolling box: the encoder's banner and usage
// text, two empty lines and a credit line, all plain ASCII. Blanks are
// significant: lines are centred on their full width, leading blanks included.
std::span<const std::string_view> HelpText();

// The two lines that take turns in the help page's small fading box.
std::span<const std::string_view> CreditText();

}  // namespace vandrel
