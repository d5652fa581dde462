#pragma once
// What the window opens with, on its apply page: the patch or set named as
// the program's one argument (a double-click on a set, a set dropped on the
// program or its icon), else, for a kit shipped as the program beside its
// set, the one set that lies beside the program.

#include <optional>
#include <string>
#include <vector>

namespace vandrel {

// `arguments` without the program's own name; `setsBesideProgram` the sets
// that lie beside it and can be read as sets. Two sets there, or none,
// propose nothing: the user chooses.
std::optional<std::string> PatchToOpenWith(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& setsBesideProgram);

} // namespace vandrel
