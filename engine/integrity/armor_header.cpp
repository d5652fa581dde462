#include "engine/integrity/armor_header.h"


#include <algorithm>
#include <array>
#include <cstdint>

namespace vandrel {
namespace {

constexpr unsigned char kVcdiffMagic[4] = {0xd6, 0xc3, 0xc4, 0x00};
// Header indicator bits (RFC 3284, and xdelta3's application header).
constexpr unsigned char kSecondaryCompressor = 0x01;
constexpr unsigned char kCodeTable = 0x02;
constexpr unsigned char kApplicationHeader = 0x04;
constexpr std::size_t kDigestHexDigits = 64;
// Compression fields name one of the encoder's external compressors by a
// short ident.
constexpr std::size_t kMaxCompressionField = 16;

struct ByteReader {
    std::span<const unsigned char> bytes;
    std::size_t at = 0;

    std::optional<unsigned char> Byte()
    {
        if (at >= bytes.size())
            return std::nullopt;
        return bytes[at++];
    }

    // A VCDIFF integer: base 128, most significant digit first, the top bit
    // set on every digit but the last. Anything above `limit` is refused
    // without reading further.
    std::optional<std::size_t> Integer(std::size_t limit)
    {
        std::size_t value = 0;
        for (;;) {
            const std::optional<unsigned char> digit = Byte();
            if (!digit)
                return std::nullopt;
            value = value * 128 + (*digit & 0x7f);
            if (value > limit)
                return std::nullopt;
            if ((*digit & 0x80) == 0)
                return value;
        }
    }
};

bool IsLowerHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A tab is the one control byte file names hold in practice (on Linux), and
// it breaks no header: a name is never shown with it (IsPrintableName).
bool HasControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7f;
    });
}

// "<name>#<digest>": the digest follows the last '#', since a name may hold one.
bool SplitNamedDigest(std::string_view field, std::string& name, std::string& digest)
{
    const std::size_t hash = field.rfind('#');
    if (hash == std::string_view::npos)
        return false;
    const std::string_view hex = field.substr(hash + 1);
    if (hex.size() != kDigestHexDigits || !IsLowerHex(hex))
        return false;
    const std::string_view nameText = field.substr(0, hash);
    if (HasControlByte(nameText))
        return false;
    name.assign(nameText);
    digest.assign(hex);
    return true;
}

bool IsCompressionField(std::string_view field)
{
    return field.size() <= kMaxCompressionField && std::all_of(field.begin(), field.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

// The idents the encoder writes for the external compressors it knows
// (bzip2, gzip, compress, xz), and empty for none.
bool IsEncoderCompression(std::string_view field)
{
    return field.empty() || field == "B" || field == "G" || field == "Z" || field == "Y";
}

} // namespace

std::optional<std::string> ApplicationHeaderOf(std::span<const unsigned char> patchStart)
{
    ByteReader reader{patchStart};
    for (unsigned char expected : kVcdiffMagic) {
        if (reader.Byte() != expected)
            return std::nullopt;
    }
    const std::optional<unsigned char> indicator = reader.Byte();
    if (!indicator || (*indicator & kApplicationHeader) == 0 || (*indicator & kCodeTable) != 0 ||
        (*indicator & ~(kSecondaryCompressor | kCodeTable | kApplicationHeader)) != 0)
        return std::nullopt;
    if ((*indicator & kSecondaryCompressor) != 0 && !reader.Byte())
        return std::nullopt;
    const std::optional<std::size_t> length = reader.Integer(kMaxApplicationHeader);
    if (!length || reader.bytes.size() - reader.at < *length)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(reader.bytes.data() + reader.at), *length);
}

std::optional<ArmorDigests> ParseArmoredHeader(std::string_view header)
{
    if (header.size() > kMaxApplicationHeader)
        return std::nullopt;
    std::array<std::string_view, 4> fields;
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t slash = header.find('/', start);
        if (count == fields.size())
            return std::nullopt;
        fields[count++] = header.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    if (count != fields.size() || !IsCompressionField(fields[1]) || !IsCompressionField(fields[3]))
        return std::nullopt;
    ArmorDigests digests;
    if (!SplitNamedDigest(fields[0], digests.targetName, digests.targetDigest) ||
        !SplitNamedDigest(fields[2], digests.sourceName, digests.sourceDigest))
        return std::nullopt;
    return digests;
}

std::optional<std::string> ParsePlainHeaderSource(std::string_view header)
{
    if (header.size() > kMaxApplicationHeader)
        return std::nullopt;
    // The encoder's decoder splits at the first three slashes and takes the
    // rest as the last field; a name it writes holds no slash.
    std::array<std::string_view, 4> fields;
    std::string_view rest = header;
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        fields[i] = rest.substr(0, slash);
        rest.remove_prefix(slash + 1);
    }
    fields.back() = rest;
    if (!IsEncoderCompression(fields[1]) || !IsEncoderCompression(fields[3]))
        return std::nullopt;
    const std::string_view source = fields[2];
    if (source.empty() || source == "-")
        return std::nullopt;
    return std::string(source);
}

PatchHeader ReadPatchHeader(const std::string& patchPath, std::optional<platform::FileStamp>* stamp)
{
    // Only a regular file is read, opened without waiting for a writer.
    const platform::FileReader patch(patchPath);
    if (stamp)
        *stamp = patch.Stamp();
    const std::optional<std::string> start = patch.ReadAt(0, kPatchStartBytes);
    if (!start)
        return {};
    const std::optional<std::string> header =
        ApplicationHeaderOf({reinterpret_cast<const unsigned char*>(start->data()), start->size()});
    if (!header)
        return {};
    PatchHeader read;
    read.digests = ParseArmoredHeader(*header);
    if (!read.digests)
        read.plainSourceName = ParsePlainHeaderSource(*header);
    return read;
}

std::optional<ArmorDigests> ReadPatchDigests(const std::string& patchPath, std::optional<platform::FileStamp>* stamp)
{
    return ReadPatchHeader(patchPath, stamp).digests;
}

std::string ArmoredHeader(std::string_view targetName, std::string_view targetDigest, std::string_view sourceName,
                          std::string_view sourceDigest)
{
    std::string header;
    header.append(targetName).append("#").append(targetDigest).append("//");
    header.append(sourceName).append("#").append(sourceDigest).append("/");
    return header;
}

} // namespace vandrel
