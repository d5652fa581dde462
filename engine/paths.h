#pragma once
// Splitting paths into folder, name and extension, and the default names
// proposed for a patch and for a rebuilt file.

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel {

// Windows: backslash and colon separate, the code page is 936 (a lead byte
// 0x81..0xFE takes the next byte with it). Posix: only '/' separates, multibyte
// characters follow the C library's current locale.
enum class PathSyntax { Windows, Posix };

// The syntax of the system the program runs on.
constexpr PathSyntax HostPathSyntax() noexcept
{
#ifdef _WIN32
    return PathSyntax::Windows;
#else
    return PathSyntax::Posix;
#endif
}

// 1-based position of the last byte of `s` that is one of `delimiters`,
// skipping trailing bytes of multibyte characters; 0 when none.
std::size_t LastDelimiterPos(std::string_view delimiters, std::string_view s, PathSyntax syntax);

std::string FolderPart(std::string_view s, PathSyntax syntax);
std::string NamePart(std::string_view s, PathSyntax syntax);
std::string ExtensionPart(std::string_view s, PathSyntax syntax);

// FolderPart(folderSource) + NamePart(target) + "-" + NamePart(original) + ".delta"
std::string ProposePatchName(std::string_view folderSource, std::string_view original,
                             std::string_view target, PathSyntax syntax);

enum class DashCut { First, Last };

std::string ProposeOutputName(std::string_view original, std::string_view patch, DashCut cut,
                              PathSyntax syntax);

} // namespace vandrel
