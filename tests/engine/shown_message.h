#pragma once
// A message box a command showed through a scripted page: its text, caption
// and the icon and buttons it asked for. Shared by the Linux and Windows tests.

#include <ostream>
#include <string>

namespace vandrel::test {

struct Shown final {
    std::string text;
    std::string caption;
    unsigned flags;

    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& m)
    {
        return out << "{\"" << m.text << "\", \"" << m.caption << "\", 0x" << std::hex << m.flags << std::dec << "}";
    }
};

} // namespace vandrel::test
