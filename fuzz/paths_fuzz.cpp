// Splitting any byte string must give back the string, in either syntax.
#include "engine/platform/paths.h"

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(std::string_view s, vandrel::PathSyntax syntax)
{
    const std::string folder = vandrel::FolderPart(s, syntax);
    const std::string name = vandrel::NamePart(s, syntax);
    const std::string extension = vandrel::ExtensionPart(s, syntax);
    if (folder + name != s)
        std::abort();
    if (extension.size() > name.size() ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        std::abort();
}

} // namespace

// POSIX syntax splits by the locale's characters: take the one from the
// environment (e.g. LC_ALL=zh_CN.GBK), and UTF-8 rather than single bytes.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* chosen = std::setlocale(LC_CTYPE, "");
    const std::string_view name = chosen ? chosen : "C";
    if (name == "C" || name == "POSIX")
        std::setlocale(LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    Check(s, vandrel::PathSyntax::Windows);
    Check(s, vandrel::PathSyntax::Posix);
    return 0;
}
