#pragma once
// What the window does once when it is created, before it is shown: the
// start clean-up of the work folder and the choice of the encoder. Errors on
// the way are thrown for the front end's error box; the window opens all the
// same.

#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// The start clean-up, skipped while another running copy holds the work
// folder for a job whose scratch files it still needs.
void CleanWorkFolderAtCreation(const std::string& workFolder);

// Chooses the encoder for this run and returns the text of the status bar's
// first panel: the external encoder's or the built-in one's.
std::string_view ChooseEncoderStatus(const std::string& workFolder, const std::string& programFolder);

// When start-up could not reach the work folder it chose no encoder; the first
// command then chooses it. Returns the first panel's new text when a choice
// was made now, nothing when one was made before or the folder is still out
// of reach (the command itself then reports that).
std::optional<std::string_view> ChooseEncoderIfStillOpen(const std::string& programFolder);

} // namespace vandrel
