// Any bytes in an outcome file: the first line read back must be exactly the
// bytes before the first LF or Ctrl-Z with every CR left out, whatever the
// length, and reading must never fail on a file that is there.
#include "engine/platform/errors.h"
#include "engine/platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

std::string g_path;

std::string Reference(std::string_view bytes)
{
    std::string line;
    for (const char c : bytes) {
        if (c == '\n' || c == '\x1a')
            break;
        if (c != '\r')
            line += c;
    }
    return line;
}

void RemoveScratch()
{
    if (!g_path.empty())
        ::unlink(g_path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = vandrel::platform::TempFolder() + "outcome_fuzz-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        std::abort();
    ::close(fd);
    g_path = pattern;
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    vandrel::platform::WriteTextFile(g_path, bytes);
    if (vandrel::platform::ReadFirstLine(g_path) != Reference(bytes))
        std::abort();
    return 0;
}
