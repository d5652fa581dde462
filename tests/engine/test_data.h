#pragma once
// File contents for the tests, the same on Linux and on Windows.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace vandrel::test {

// `size` bytes that repeat nothing, the same for the same seed.
inline std::string RandomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Bytes in which no two 8-byte words are alike, within one seed or across
// seeds, made quickly: each word is a mix of its own place and `seed`.
inline std::string DistinctBytes(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (std::uint64_t at = 0; at + 8 <= size; at += 8) {
        std::uint64_t word = (at | std::uint64_t{seed} << 40) * 0x9E3779B97F4A7C15u;
        word ^= word >> 29;
        std::memcpy(bytes.data() + at, &word, 8);
    }
    return bytes;
}

// A newer version of `original`: a few bytes changed and a few inserted.
inline std::string ChangedCopy(const std::string& original)
{
    std::string changed = original;
    for (std::size_t at : {std::size_t{17}, changed.size() / 3, changed.size() / 2, changed.size() - 5})
        if (at < changed.size())
            changed[at] = static_cast<char>(changed[at] ^ 0x5A);
    changed.insert(changed.size() / 4, "a few inserted bytes");
    return changed;
}

// The halves of a random original of 2 * `half` bytes, and the target that
// holds them the other way round: each moves by `half` bytes.
struct SwappedHalves {
    std::string original;
    std::string target;
};
inline SwappedHalves SwappedHalvesOf(std::size_t half, std::uint32_t seed)
{
    SwappedHalves pair{RandomBytes(2 * half, seed), {}};
    pair.target = pair.original.substr(half) + pair.original.substr(0, half);
    return pair;
}

} // namespace vandrel::test
