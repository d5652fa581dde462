/*
 * Turns a set manifest into its text and back. ManifestText writes the header line, then every
 * original, then every target, so each target's original number refers to a line already written.
 * ParseManifest reads the lines in that same order and stops at the first bad one. It then returns
 * a reason that names the line's number, never a partial manifest.
 */
#include "engine/sets/set_manifest.h"

#include "engine/sets/member_paths.h"

#include <charconv>

namespace vandrel::sets {
namespace {

// This must be the whole first line, newline included; any other header is refused before any
// entry is read.
constexpr std::string_view kFirstLine = "vandrel-set 1";

std::string_view MakingWord(TargetMaking making)
{
    switch (making) {
    case TargetMaking::Patch: return "patch";
    case TargetMaking::Copy: return "copy";
    case TargetMaking::Whole: return "whole";
    }
    // This is reached only for a value outside the three enumerators.
    return "whole";
}

// Takes the next space-separated field off `line`.
std::optional<std::string_view> NextField(std::string_view& line)
{
    const std::size_t space = line.find(' ');
    // An empty field (two spaces in a row) gives nothing, and so does a last field with no space
    // after it. The path, which is the rest after the last space taken, is therefore never
    // returned by this.
    if (space == std::string_view::npos || space == 0)
        return std::nullopt;
    const std::string_view field = line.substr(0, space);
    line.remove_prefix(space + 1);
    return field;
}

std::optional<std::uint64_t> Number(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only plain decimal digits that fill the whole text count: a sign, a trailing character, an
    // empty text or a value above 2^64-1 gives nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool IsDigest(std::string_view text)
{
    // Only lowercase hex digits count, so an uppercase digest is refused.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

std::string ManifestText(const SetManifest& manifest)
{
    std::string text = std::string(kFirstLine) + "\n";
    for (const NeededOriginal& original : manifest.originals)
        text += "original " + std::to_string(original.size) + " " + original.digest + " " + original.path + "\n";
    for (const SetTarget& target : manifest.targets) {
        text += "target " + std::to_string(target.size) + " " + target.digest + " " +
                std::string(MakingWord(target.making)) + " " +
                (target.making == TargetMaking::Whole ? std::string("-") : std::to_string(target.original)) + " " +
                target.path + "\n";
    }
    return text;
}

std::variant<SetManifest, std::string> ParseManifest(std::string_view text)
{
    if (!text.starts_with(std::string(kFirstLine) + "\n"))
        return std::string("not a set manifest");
    text.remove_prefix(kFirstLine.size() + 1);
    SetManifest manifest;
    int lineNumber = 1;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        // Every entry, the last one too, must end in a newline.
        if (end == std::string_view::npos)
            return "line " + std::to_string(lineNumber) + " does not end";
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const std::optional<std::string_view> kind = NextField(line);
        const std::optional<std::string_view> size = kind ? NextField(line) : std::nullopt;
        const std::optional<std::string_view> digest = size ? NextField(line) : std::nullopt;
        // Each field is taken only if the one before it was found. A line lacking a kind or a size
        // therefore leaves digest empty and is malformed.
        if (!digest || !Number(*size) || !IsDigest(*digest))
            return where + "malformed";
        if (*kind == "original") {
            if (MemberPathRefusal(line))
                return where + "bad path";
            manifest.originals.push_back({std::string(line), *Number(*size), std::string(*digest)});
            continue;
        }
        if (*kind != "target")
            return where + "unknown entry";
        const std::optional<std::string_view> making = NextField(line);
        const std::optional<std::string_view> from = making ? NextField(line) : std::nullopt;
        if (!from || MemberPathRefusal(line))
            return where + "malformed target";
        SetTarget target{std::string(line), *Number(*size), std::string(*digest)};
        if (*making == "whole" && *from == "-") {
            target.making = TargetMaking::Whole;
        } else if ((*making == "patch" || *making == "copy") && Number(*from) &&
                   *Number(*from) < manifest.originals.size()) {
            target.making = *making == "patch" ? TargetMaking::Patch : TargetMaking::Copy;
            target.original = static_cast<std::size_t>(*Number(*from));
        } else {
            return where + "malformed target";
        }
        manifest.targets.push_back(std::move(target));
    }
    return manifest;
}

} // namespace vandrel::sets
