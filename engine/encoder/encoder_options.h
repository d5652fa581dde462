#pragma once
// Reading the encoder's options the way xdelta3 3.0.11 reads them, to see
// which of them the XDELTA environment variable already sets: the user's own
// choice wins over one Vandrel would add.

#include <string_view>

namespace vandrel {

// True when the encoder, reading `arguments` (the text of the XDELTA
// environment variable) the way it reads its own command line, sets the
// one-letter option `option` (such as 'B' or 'S').
bool SetsEncoderOption(std::string_view arguments, char option) noexcept;

} // namespace vandrel
