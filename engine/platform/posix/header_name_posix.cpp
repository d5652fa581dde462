#include "engine/platform/header_names.h"

namespace vandrel {

std::optional<std::string> HeaderNameAsUtf8(std::string_view name)
{
    // Names are bytes here; the window shows only those that are UTF-8.
    return std::string(name);
}

} // namespace vandrel
