#pragma once
// Engine texts for the screen. The engine's own messages are UTF-8 literals,
// while paths and the encoder's lines are in the ANSI code page; a message
// may hold both ("<path> 补丁制作成功").

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::win32 {

// A text of the engine's own (captions, status texts): UTF-8.
std::wstring WideFromUtf8(std::string_view text);

// A message from the engine: each occurrence of one of `ansiTexts` (the
// paths the command was given) is read in the ANSI code page; every other
// line is read as UTF-8 when it is valid UTF-8, else in the ANSI code page.
std::wstring MessageForDisplay(std::string_view message, const std::vector<std::string>& ansiTexts);

} // namespace vandrel::win32
