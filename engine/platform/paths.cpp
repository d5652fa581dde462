#include "engine/platform/paths.h"

#include "engine/platform/platform.h"

#include <cstdlib>
#include <cwchar>

namespace vandrel {
namespace {

std::string_view Separators(PathSyntax syntax) noexcept
{
    return syntax == PathSyntax::Windows ? std::string_view{"\\:"} : std::string_view{"/"};
}

std::string_view ExtensionDelimiters(PathSyntax syntax) noexcept
{
    return syntax == PathSyntax::Windows ? std::string_view{".\\:"} : std::string_view{"./"};
}

// A double-byte code page takes the byte after a lead byte as its trail,
// whatever that byte is; a lead byte at the very end stands alone.
std::size_t WindowsCharLength(std::string_view s, std::size_t i) noexcept
{
    return platform::IsWindowsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// The locale decides. A byte that starts no valid (or no complete) character
// is taken alone and the shift state starts afresh, so a stray byte never
// swallows a separator behind it.
std::size_t LocaleCharLength(std::string_view s, std::size_t i, std::mbstate_t& state) noexcept
{
    const std::size_t n = std::mbrlen(s.data() + i, s.size() - i, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
        state = std::mbstate_t{};
        return 1;
    }
    return n == 0 ? 1 : n; // 0: an embedded NUL
}

std::size_t SeparatorPos(std::string_view s, PathSyntax syntax)
{
    return LastDelimiterPos(Separators(syntax), s, syntax);
}

} // namespace

std::size_t LastDelimiterPos(std::string_view delimiters, std::string_view s, PathSyntax syntax)
{
    std::size_t found = 0;
    const bool singleByte = syntax == PathSyntax::Posix && MB_CUR_MAX == 1;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < s.size();) {
        if (delimiters.find(s[i]) != std::string_view::npos)
            found = i + 1;
        if (syntax == PathSyntax::Windows)
            i += WindowsCharLength(s, i);
        else if (singleByte)
            ++i;
        else
            i += LocaleCharLength(s, i, state);
    }
    return found;
}

std::string FolderPart(std::string_view s, PathSyntax syntax)
{
    return std::string{s.substr(0, SeparatorPos(s, syntax))};
}

std::string NamePart(std::string_view s, PathSyntax syntax)
{
    return std::string{s.substr(SeparatorPos(s, syntax))};
}

std::string ExtensionPart(std::string_view s, PathSyntax syntax)
{
    const std::size_t j = LastDelimiterPos(ExtensionDelimiters(syntax), s, syntax);
    if (j == 0 || s[j - 1] != '.')
        return {};
    return std::string{s.substr(j - 1)};
}

std::string ProposePatchName(std::string_view folderSource, std::string_view original,
                             std::string_view target, PathSyntax syntax)
{
    std::string result = FolderPart(folderSource, syntax);
    result += NamePart(target, syntax);
    result += '-';
    result += NamePart(original, syntax);
    result += ".delta";
    return result;
}

std::string ProposeOutputName(std::string_view original, std::string_view patch, DashCut cut,
                              PathSyntax syntax)
{
    const std::string name = NamePart(patch, syntax);
    std::size_t dash = 0;
    if (cut == DashCut::First) {
        const std::size_t at = name.find('-');
        dash = at == std::string::npos ? 0 : at + 1;
    } else {
        dash = LastDelimiterPos("-", name, syntax);
    }

    std::string result = FolderPart(patch, syntax);
    if (dash > 0) {
        result.append(name, 0, dash - 1);
        return result;
    }
    // No "-" to cut at: keep the patch's whole name between the original's
    // name and a repeat of its extension.
    result += NamePart(original, syntax);
    result += '@';
    result += name;
    result += ExtensionPart(original, syntax);
    return result;
}

bool HoldsColonPastTheDrive(std::string_view s, PathSyntax syntax)
{
    if (syntax != PathSyntax::Windows)
        return false;
    std::size_t drive = 1;  // "C:"
    if (s.starts_with("\\\\?\\") || s.starts_with("\\\\.\\") || s.starts_with("//?/") || s.starts_with("//./"))
        drive = 5;  // "\\?\C:"
    for (std::size_t i = 0; i < s.size(); i += WindowsCharLength(s, i)) {
        if (s[i] != ':')
            continue;
        const unsigned char letter = i == drive ? static_cast<unsigned char>(s[i - 1]) | 0x20 : 0;
        if (i != drive || letter < 'a' || letter > 'z')
            return true;
    }
    return false;
}

} // namespace vandrel
