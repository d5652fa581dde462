#pragma once
// How a command tells the user what became of its job: the message box for
// each outcome, and the notice that leaves the fields to be corrected.

#include "engine/commands/command_texts.h"
#include "engine/commands/commands.h"

#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

void Notice(CommandPage& page, std::string_view text);

// `wantedOriginal`: the shown name of the original a patch without digests
// was made from, when its header names one.
void Report(CommandPage& page, const CommandTexts& texts, const std::string& output, bool overwrite,
            const JobOutcome& outcome, const std::optional<std::string>& wantedOriginal = std::nullopt);

} // namespace vandrel
