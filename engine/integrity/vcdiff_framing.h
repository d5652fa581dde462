#pragma once
// Where the windows of a VCDIFF stream (RFC 3284, with xdelta3's application
// header) begin, followed byte by byte as the stream is written, without
// decoding anything.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vandrel {

class VcdiffFraming final {
public:
    // Takes the next bytes of the stream.
    void Take(std::span<const char> bytes);
    // True when the bytes taken so far end where a window may begin: after
    // the file header or after a whole window.
    bool AtWindowStart() const noexcept
    {
        return !m_lost && m_state == State::WindowHeader && m_pending.empty() && m_skip == 0;
    }
    // The stream is not in the form followed here (another version, a code
    // table of its own, unknown bits): nothing more is known of it.
    bool Lost() const noexcept { return m_lost; }

    // The bytes of a window that holds nothing (no source, no target bytes):
    // a decoder passes over it and rebuilds nothing from it.
    static constexpr std::string_view kEmptyWindow{"\x00\x05\x00\x00\x00\x00\x00", 7};

private:
    enum class State { FileHeader, WindowHeader };
    // Looks at m_pending: true once it holds a whole header of the current
    // state, whose trailing data of m_skip bytes follows.
    bool HeaderComplete();

    State m_state = State::FileHeader;
    std::string m_pending;    // the header read so far
    std::uint64_t m_skip = 0;  // bytes of the current window (or application header) still to pass
    bool m_lost = false;
};

} // namespace vandrel
