/*
 * Finds where each VCDIFF window ends by reading only headers: Take feeds bytes, HeaderComplete
 * parses the header held in m_pending, and m_skip counts the data bytes to pass unread. State
 * moves from the file header to window headers and stays there. Any form not followed sets m_lost
 * for good.
 */
#include "engine/integrity/vcdiff_framing.h"

#include <algorithm>
#include <optional>

namespace vandrel {
namespace {

// The file header's indicator bits, and the window indicator's.
constexpr unsigned kSecondaryCompressor = 0x01;
constexpr unsigned kCodeTable = 0x02;
constexpr unsigned kApplicationHeader = 0x04;
constexpr unsigned kWindowSource = 0x01;
constexpr unsigned kWindowTarget = 0x02;
constexpr unsigned kWindowChecksum = 0x04;

// An integer longer than any offset: a stream that holds one is not followed.
constexpr std::size_t kLongestInteger = 10;

// Incomplete means more bytes are needed; Invalid means no last byte within kLongestInteger bytes.
enum class Read { Incomplete, Done, Invalid };

// One of RFC 3284's variable-length integers at `at`, moving past it.
Read ReadInteger(const std::string& bytes, std::size_t& at, std::uint64_t& value)
{
    // Big-endian, seven bits per byte, with the high bit marking that more follow: 0x81 0x00 gives
    // 128.
    value = 0;
    for (std::size_t n = 0; n < kLongestInteger; ++n) {
        if (at >= bytes.size())
            return Read::Incomplete;
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0)
            return Read::Done;
    }
    return Read::Invalid;
}

} // namespace

// Data bytes counted by m_skip pass in bulk, while header bytes go one at a time and the header is
// re-parsed from its start after each, so a header split across calls is found once its last byte
// arrives.
void VcdiffFraming::Take(std::span<const char> bytes)
{
    while (!bytes.empty() && !m_lost) {
        if (m_skip > 0) {
            const std::size_t passed = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, bytes.size()));
            m_skip -= passed;
            bytes = bytes.subspan(passed);
            continue;
        }
        m_pending.push_back(bytes.front());
        bytes = bytes.subspan(1);
        if (HeaderComplete()) {
            // The next window header starts empty; m_skip now holds the bytes that trail the one
            // just read.
            m_pending.clear();
            m_state = State::WindowHeader;
        }
    }
}

// Take appends a byte before every call, so m_pending is never empty here. False with m_lost unset
// means more bytes are needed.
bool VcdiffFraming::HeaderComplete()
{
    std::size_t at = 0;
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(m_pending[i]); };
    std::uint64_t value = 0;
    Read read = Read::Done;
    if (m_state == State::FileHeader) {
        constexpr unsigned char kMagic[4] = {0xd6, 0xc3, 0xc4, 0x00};
        for (; at < 4; ++at) {
            if (at >= m_pending.size())
                return false;
            if (byteAt(at) != kMagic[at]) {
                m_lost = true;
                return false;
            }
        }
        if (at >= m_pending.size())
            return false;
        const unsigned indicator = byteAt(at++);
        if ((indicator & ~(kSecondaryCompressor | kApplicationHeader)) != 0 || (indicator & kCodeTable) != 0) {
            m_lost = true;
            return false;
        }
        if (indicator & kSecondaryCompressor) {
            if (at >= m_pending.size())
                return false;
            // The secondary compressor's one id byte is passed unchecked.
            ++at;
        }
        if (indicator & kApplicationHeader) {
            read = ReadInteger(m_pending, at, value);
            if (read == Read::Done)
                m_skip = value;
        }
    } else {
        const unsigned indicator = byteAt(at++);
        if ((indicator & ~(kWindowSource | kWindowTarget | kWindowChecksum)) != 0 ||
            (indicator & (kWindowSource | kWindowTarget)) == (kWindowSource | kWindowTarget)) {
            m_lost = true;
            return false;
        }
        // The copy window's length and offset, then the delta's length.
        const int integers = (indicator & (kWindowSource | kWindowTarget)) ? 3 : 1;
        // Only the last integer, the delta's length, stays in value, so it becomes m_skip.
        for (int i = 0; i < integers && read == Read::Done; ++i)
            read = ReadInteger(m_pending, at, value);
        if (read == Read::Done)
            m_skip = value;
    }
    // Ten continuation bytes in a row mark the stream lost.
    if (read == Read::Invalid)
        m_lost = true;
    return read == Read::Done;
}

} // namespace vandrel
