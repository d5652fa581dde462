#pragma once
// The application header of a VCDIFF patch, and the whole-file digests that
// upstream xdelta3's armor keeps in it:
//   <target name>#<64 hex>/<target compression>/<source name>#<64 hex>/<source compression>
// The reader is written for hostile input: anything but that exact shape, with
// sane sizes and names free of control bytes but tabs, counts as carrying no digest, and
// the patch is then applied as every patch was before.

#include "engine/platform/platform.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vandrel {

struct ArmorDigests {
    std::string targetName;
    std::string targetDigest;  // 64 lower-case hex digits
    std::string sourceName;
    std::string sourceDigest;

    friend bool operator==(const ArmorDigests&, const ArmorDigests&) = default;
};

// No header an encoder writes for two file names and two digests comes near this.
inline constexpr std::size_t kMaxApplicationHeader = 2048;
// Bytes of a patch enough to hold any header the reader accepts.
inline constexpr std::size_t kPatchStartBytes = 4 + 1 + 1 + 10 + kMaxApplicationHeader;

// The application header of the VCDIFF patch that begins with `patchStart`;
// nullopt when it is no VCDIFF, has no header, or one the reader refuses
// (longer than kMaxApplicationHeader, cut short, or after a code table, which
// no current decoder takes).
std::optional<std::string> ApplicationHeaderOf(std::span<const unsigned char> patchStart);

// The digests of an armored header; nullopt for every other header.
std::optional<ArmorDigests> ParseArmoredHeader(std::string_view header);

// The original's name in a header of the form the encoder writes when it is
// given none: "<target>/<target compression>/<original>/<original compression>",
// each compression empty or one of the encoder's own idents. nullopt for any
// other header, for an empty original and for "-", which stands for a
// standard stream. The name is as written: see ShownPlainSourceName.
std::optional<std::string> ParsePlainHeaderSource(std::string_view header);

// What a patch's first bytes say about the files it was made from.
struct PatchHeader {
    std::optional<ArmorDigests> digests;
    // A patch without digests: the original's name as its header has it.
    std::optional<std::string> plainSourceName;
};

// The patch file's header, read once; nothing when it has none or is no
// regular file that can be read. `stamp`, when given, receives the stamp of
// the file that was read (nullopt when none was opened).
PatchHeader ReadPatchHeader(const std::string& patchPath, std::optional<platform::FileStamp>* stamp = nullptr);

// The patch file's digests (ReadPatchHeader's).
std::optional<ArmorDigests> ReadPatchDigests(const std::string& patchPath,
                                             std::optional<platform::FileStamp>* stamp = nullptr);

// The header an armored encoder writes for these base names and digests.
std::string ArmoredHeader(std::string_view targetName, std::string_view targetDigest, std::string_view sourceName,
                          std::string_view sourceDigest);

} // namespace vandrel
