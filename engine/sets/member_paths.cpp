/*
 * Checks a set's relative path part by part, refusing any path that would leave its folder or
 * could not be a Windows name, and returns the message to show for the refusal. It also builds a
 * key that makes two paths equal whenever a case-ignoring or composing file system would treat
 * them as the same file.
 */
#include "engine/sets/member_paths.h"

#include "engine/platform/folder_outputs.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vandrel::sets {
namespace {

constexpr std::string_view kEscapes = "的路径超出了补丁集的文件夹";
constexpr std::string_view kNotPortable = "的名称在 Windows 中无法使用";
constexpr std::string_view kReservedName = "的名称留给 Vandrel 自己使用";

bool IsDeviceName(std::string_view part)
{
    // Windows takes a device name with any extension as the device.
    const std::string_view stem = part.substr(0, part.find('.'));
    std::string upper;
    for (char c : stem)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Trailing spaces are dropped, so "COM1 " is still treated as the device.
    while (!upper.empty() && upper.back() == ' ')
        upper.pop_back();
    static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end())
        return true;
    // Example: "LPT9" is a device name, while "COM10" has five characters and passes.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
           upper[3] <= '9';
}

std::string Quoted(std::string_view path) { return "“" + std::string(path) + "”"; }

} // namespace

std::optional<std::string> MemberPathRefusal(std::string_view path)
{
    // A leading separator or a drive letter makes the path absolute, so it is refused as escaping
    // the folder before the path is split.
    if (path.empty() || path.front() == '/' || path.front() == '\\' ||
        (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))))
        return Quoted(path) + std::string(kEscapes);
    std::size_t start = 0;
    // The `<=` lets the part after the last '/' be checked, and a trailing '/' produces an empty
    // last part, which is refused. Example: for "a/b", "a" spans 0 to 1 and "b" spans 2 to 3;
    // start then becomes 4 and the loop ends.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return Quoted(path) + std::string(kEscapes);
        for (char c : part) {
            const auto byte = static_cast<unsigned char>(c);
            // Windows reads '\\' as a separator and ':' as a drive or stream marker, so these two
            // count as escaping the folder; the other characters only make the name unusable
            // there.
            if (byte < 0x20 || byte == 0x7F || std::string_view("\\:<>\"|?*").find(c) != std::string_view::npos)
                return c == '\\' || c == ':' ? Quoted(path) + std::string(kEscapes)
                                             : Quoted(path) + std::string(kNotPortable);
        }
        // Windows drops trailing dots and spaces, so "a." would name the same file as "a".
        if (part.back() == '.' || part.back() == ' ' || IsDeviceName(part))
            return Quoted(path) + std::string(kNotPortable);
        // The program's own scratch names inside an output being built.
        if (start == 0 && part.starts_with(kScratchPrefix))
            return Quoted(path) + std::string(kReservedName);
        start = end + 1;
    }
    return std::nullopt;
}

std::string CaseFoldedKey(std::string_view path)
{
    // The text is composed first, so a letter and its separately written accent give the same key
    // as the single composed letter; then each byte is lowered.
    std::string key = platform::ComposedUtf8(std::string(path));
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

} // namespace vandrel::sets
