#pragma once
// The names proposed for a set and for the folder a set is applied into,
// from the names the pages propose for single files: one rule for the
// windows and the command line.

#include "engine/platform/paths.h"

#include <string>
#include <vector>

namespace vandrel::sets {

// The patch name proposed for two files, with the set's extension in place
// of its own: "D:\s2-s1.delta" gives "D:\s2-s1.vandrel.zip".
std::string SetNameFromPatchName(const std::string& patchName, PathSyntax syntax);

// The output name proposed for a set, as a folder's: without the set's
// extension, or without ".zip" ("D:\s2.vandrel.zip" gives "D:\s2").
std::string FolderNameFromOutputName(const std::string& outputName);

// True when the name ends in the set's extension, in any letter case.
bool HasSetExtension(const std::string& name);

// The files in `folder` (not its subfolders) that end in the set's
// extension and read as sets: a zip whose manifest can be read. For a kit,
// the program's own folder.
std::vector<std::string> ReadableSetsIn(const std::string& folder);

// A folder's name as the proposals take it: without separators at its end.
std::string WithoutTrailingSeparators(const std::string& path, PathSyntax syntax);

} // namespace vandrel::sets
