#pragma once
// The folder a file dialog opens in. Nothing of it is kept between runs: the
// field's own folder first, then the folder last chosen in this run, then the
// user's home; never the program folder, which is only the current folder
// because the commands make it so.

#include <functional>
#include <string>
#include <string_view>

#include "engine/platform/paths.h"

namespace vandrel {

// `isFolder` says whether a path names an existing folder. A field's folder
// counts only when the field holds an absolute path (a relative one would be
// read against the current folder). The folder is returned as the path
// gives it, with its closing separator, or `home` unchanged.
std::string DialogStartFolder(std::string_view fieldText, std::string_view lastChosenFolder,
                              std::string_view home, PathSyntax syntax,
                              const std::function<bool(const std::string&)>& isFolder);

} // namespace vandrel
