#pragma once
// Splitting paths into folder, name and extension, and the default names
// proposed for a patch and for a rebuilt file.

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel {

// Windows: backslash and colon separate; a lead byte of a double-byte code
// page takes the next byte with it (the ANSI code page on Windows, code page
// 936 elsewhere: 0x81..0xFE). Posix: only '/' separates, multibyte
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
// skipping trailing bytes of multibyte characters; 0 when none. The text is
// scanned from its start, since only then is it known which bytes trail.
// A byte that does not start a valid character counts as a character alone.
std::size_t LastDelimiterPos(std::string_view delimiters, std::string_view s, PathSyntax syntax);

// Everything up to and including the last separator ("D:\iso\", "F:",
// "/iso/"); empty when there is none. FolderPart(s) + NamePart(s) == s.
std::string FolderPart(std::string_view s, PathSyntax syntax);
// Everything after the last separator; all of `s` when there is none.
std::string NamePart(std::string_view s, PathSyntax syntax);
// From the last dot after the last separator to the end, dot included;
// empty when the name holds no dot. Always a suffix of NamePart(s).
std::string ExtensionPart(std::string_view s, PathSyntax syntax);

// Windows: true when a ':' stands anywhere but as the drive letter's ("C:",
// also after "\\?\" or "\\.\"): such a name is an alternate data stream of a
// file or folder ("a.bin:s", "C:\d\a.bin::$DATA"), or no file name at all.
// Posix: always false, ':' is an ordinary character there.
bool HoldsColonPastTheDrive(std::string_view s, PathSyntax syntax);

// FolderPart(folderSource) + NamePart(target) + "-" + NamePart(original) + ".delta"
// Nothing is trimmed or replaced; any texts, empty ones included, are accepted.
std::string ProposePatchName(std::string_view folderSource, std::string_view original,
                             std::string_view target, PathSyntax syntax);

// Where the patch's name is cut to get back the target's name: at its first
// "-" (a plain byte search) or at its last one.
enum class DashCut { First, Last };

// The rebuilt file's name, always in the patch's folder. With a "-" in the
// patch's name: the name up to that "-". Without: NamePart(original) + "@" +
// the patch's name + ExtensionPart(original).
std::string ProposeOutputName(std::string_view original, std::string_view patch, DashCut cut,
                              PathSyntax syntax);

} // namespace vandrel
