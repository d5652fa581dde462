#pragma once
// The list a patch set carries of what it rebuilds and from what: one line
// per original it needs and per target it makes, in UTF-8 text, so that a
// person who unzips a set can read it too.
//
//   vandrel-set 1
//   original <size> <blake3> <path>
//   target <size> <blake3> patch <original number> <path>
//   target <size> <blake3> copy <original number> <path>
//   target <size> <blake3> whole - <path>
//
// Fields are separated by one space; the path comes last and runs to the end
// of the line, so it may hold spaces. Originals are numbered from 0 in their
// order. Paths are relative, '/'-separated, and pass MemberPathRefusal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel::sets {

struct NeededOriginal {
    std::string path;  // relative, as the maker had it
    std::uint64_t size = 0;
    std::string digest;  // 64 hex digits

    friend bool operator==(const NeededOriginal&, const NeededOriginal&) = default;
};

enum class TargetMaking { Patch, Copy, Whole };

struct SetTarget {
    std::string path;
    std::uint64_t size = 0;
    std::string digest;
    TargetMaking making = TargetMaking::Whole;
    std::size_t original = 0;  // Patch and Copy: which NeededOriginal

    friend bool operator==(const SetTarget&, const SetTarget&) = default;
};

struct SetManifest {
    std::vector<NeededOriginal> originals;
    std::vector<SetTarget> targets;

    friend bool operator==(const SetManifest&, const SetManifest&) = default;
};

// The manifest's name, in the zip and in a folder a set was unzipped into.
inline constexpr std::string_view kManifestName = "vandrel-set.txt";
// What a target's patch is called in the set: its path and this.
inline constexpr std::string_view kMemberExtension = ".delta";
// The ending a set file's proposed name gets: still plainly a zip.
inline constexpr std::string_view kSetExtension = ".vandrel.zip";
// What a manifest may weigh at most: a line per file, 10,000s of files.
inline constexpr std::size_t kMostManifestBytes = 64u << 20;

// The member that rebuilds a Patch or Whole target.
inline std::string MemberName(const SetTarget& target) { return target.path + std::string(kMemberExtension); }

std::string ManifestText(const SetManifest& manifest);

// The manifest in `text`, or the reason it is none (English, for the log;
// the user is told the set is damaged). Every path is checked.
std::variant<SetManifest, std::string> ParseManifest(std::string_view text);

} // namespace vandrel::sets
