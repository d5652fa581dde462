#pragma once
// Conversions between the engine's byte strings (ANSI code page), the OEM code
// page that cmd.exe reads scripts in, and the wide texts of the Windows API.
// Nothing is ever converted by best fit: a look-alike such as the full-width
// quotation mark must never turn into '"'.

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::windows {

// Strict: nullopt when `text` is not valid in the code page.
std::optional<std::wstring> WideFrom(std::string_view text, unsigned codePage);
// Exact: nullopt when the code page cannot carry every character.
std::optional<std::string> CodePageFrom(std::wstring_view text, unsigned codePage);

// For handing an engine text to a wide API call: like the "A" calls, a byte
// that is not valid in the ANSI code page does not stop the call.
std::wstring WideFromAnsi(std::string_view text);

// A text from the user (a field, a dropped name) as an engine text. A
// character the ANSI code page cannot carry becomes byte 0x1A (SUB), which no
// Windows file name holds, so that the command refuses the path instead of
// acting on a look-alike.
std::string AnsiFromUserText(std::wstring_view text);

// The job script's bytes for cmd.exe: ANSI text re-encoded in the OEM code
// page; nullopt when the OEM code page cannot carry it exactly.
std::optional<std::string> OemFromAnsi(std::string_view text);

} // namespace vandrel::windows
