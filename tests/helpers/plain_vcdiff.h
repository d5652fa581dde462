#pragma once
// The patch a stand-in encoder writes: real VCDIFF (RFC 3284) that holds the
// target as it is, one ADD a window and no source, so that any decoder
// (the built-in one that tries every made patch included) rebuilds the
// target from it. The stand-in reads such a patch back itself when decoding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::test {

inline void AppendVarint(std::string& out, std::uint64_t value)
{
    char bytes[10];
    int count = 0;
    do {
        bytes[count++] = static_cast<char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out += static_cast<char>(bytes[--count] | 0x80);
    out += bytes[0];
}

inline std::optional<std::uint64_t> ReadVarint(std::string_view bytes, std::size_t& at)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 10 && at < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return value;
    }
    return std::nullopt;
}

inline constexpr std::string_view kPlainVcdiffHeader{"\xD6\xC3\xC4\0\0", 5};

inline std::string TargetAsVcdiff(std::string_view target)
{
    constexpr std::size_t kWindow = 1 << 20;
    std::string patch(kPlainVcdiffHeader);
    for (std::size_t at = 0; at < target.size(); at += kWindow) {
        const std::string_view data = target.substr(at, kWindow);
        std::string instructions(1, '\x01');  // ADD, its size after it
        AppendVarint(instructions, data.size());
        std::string delta;
        AppendVarint(delta, data.size());
        delta += '\0';  // Delta_Indicator
        AppendVarint(delta, data.size());
        AppendVarint(delta, instructions.size());
        AppendVarint(delta, 0);  // no addresses
        delta.append(data);
        delta += instructions;
        patch += '\0';  // Win_Indicator: no source
        AppendVarint(patch, delta.size());
        patch += delta;
    }
    return patch;
}

// The target of a patch TargetAsVcdiff wrote; nullopt for any other bytes.
inline std::optional<std::string> TargetOfPlainVcdiff(std::string_view patch)
{
    if (!patch.starts_with(kPlainVcdiffHeader))
        return std::nullopt;
    std::string target;
    std::size_t at = kPlainVcdiffHeader.size();
    while (at < patch.size()) {
        if (patch[at++] != '\0')
            return std::nullopt;
        const auto deltaLength = ReadVarint(patch, at);
        const auto targetLength = ReadVarint(patch, at);
        if (!deltaLength || !targetLength || at >= patch.size() || patch[at++] != '\0')
            return std::nullopt;
        const auto dataLength = ReadVarint(patch, at);
        const auto instructionLength = ReadVarint(patch, at);
        const auto addressLength = ReadVarint(patch, at);
        if (!dataLength || !instructionLength || !addressLength || *dataLength != *targetLength ||
            patch.size() - at < *dataLength + *instructionLength + *addressLength)
            return std::nullopt;
        target.append(patch.substr(at, *dataLength));
        at += *dataLength + *instructionLength + *addressLength;
    }
    return target;
}

} // namespace vandrel::test
