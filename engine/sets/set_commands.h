#pragma once
// Patch sets: many files in one patch. Make-set pairs the files of a target
// folder with those of an original folder and writes one zip of patches with
// a manifest; apply-set finds the originals a set needs by their content, in
// any folder, and rebuilds every target into a new folder, all or nothing.
// They run on the same page as the single-file commands: fields 0, 1, 2 are
// the original folder, the target folder or the set, and the set file or the
// output folder.

#include "engine/commands/commands.h"

#include <string>

namespace vandrel::sets {

// True when the page's fields ask for a set rather than a single file: the
// original names a folder.
bool NamesASet(const std::string& original);

void RunMakeSetCommand(CommandPage& page, const CommandContext& context);
void RunApplySetCommand(CommandPage& page, const CommandContext& context);

// A page's button: the set command when the original field names a folder,
// else the single-file one.
void RunMakePatchOrSetCommand(CommandPage& page, const CommandContext& context);
void RunApplyPatchOrSetCommand(CommandPage& page, const CommandContext& context);

} // namespace vandrel::sets
