#pragma once
// The encoder executable carried inside the program, written out unchanged for each job.

#include <span>

namespace vandrel {

// The whole content of the built-in encoder; empty if the program was built without it.
std::span<const unsigned char> EmbeddedEncoderBytes();

} // namespace vandrel
