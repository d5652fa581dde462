#pragma once
// The checks of a command's three fields before anything is written: each
// names what is wrong in the words the user reads.

#include "engine/commands/command_texts.h"

#include <optional>
#include <string>

namespace vandrel {

// Why the fields (original, second input, output) cannot make a job, in the
// order the user meets the reasons; nullopt when they can. `work` is the
// work folder, which holds no output.
std::optional<std::string> FieldsRefusal(const CommandTexts& texts, const std::string (&fields)[3],
                                         const std::string& work);

// Why an input field names nothing the job can read: nullopt when it names a
// regular file. A FIFO, socket or device is said to be one (reading it could
// wait forever); anything else, a folder too, is missing.
std::optional<std::string> InputRefusal(const CommandTexts& texts, const std::string (&fields)[3], int field);

} // namespace vandrel
