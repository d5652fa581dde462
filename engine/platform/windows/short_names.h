#pragma once
// Paths that the code pages cannot carry, named by their short (8.3) names.
// The encoder opens files with the ANSI calls and cmd.exe reads its script in
// the OEM code page: a folder "C:\Users\张三\AppData\Local\Temp" on a Western
// system reaches them only as "C:\Users\3F3F~1\AppData\Local\Temp". A volume
// may have short names turned off; then there is none.

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::windows {

// `path` as an engine text that both code pages carry exactly: as it stands
// when they do, else its short name when the volume gives one that they
// carry; nullopt otherwise. The path must exist for a short name.
std::optional<std::string> CarriedPath(std::wstring_view path);

// A path the user typed, chose or dropped, as an engine text: as it stands
// when the code pages carry it, else its short name when it exists, else the
// short name of its folder and its own name (an output not made yet). When
// none fits, the text with byte 0x1A for each character the ANSI code page
// lacks (AnsiFromUserText), which the commands refuse with their message.
std::string PathFromUserText(std::wstring_view path);

} // namespace vandrel::windows
