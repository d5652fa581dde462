/*
 * Picks the patch to open with: a single non-empty argument wins; with no arguments, the one set
 * beside the program; anything else proposes nothing.
 */
#include "ui/core/opening_patch.h"

namespace vandrel {

std::optional<std::string> PatchToOpenWith(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& setsBesideProgram)
{
    if (arguments.size() == 1 && !arguments.front().empty())
        return arguments.front();
    if (arguments.empty() && setsBesideProgram.size() == 1)
        return setsBesideProgram.front();
    return std::nullopt;
}

} // namespace vandrel
