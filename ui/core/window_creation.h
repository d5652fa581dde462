#pragma once
// What the window does once when it is created, before it is shown: the
// start clean-up of the work folder and the choice of the encoder. Errors on
// the way are thrown for the front end's error box; the window opens all the
// same.

#include <string>
#include <string_view>

namespace vandrel {

// The start clean-up, skipped while another running copy holds the work
// folder for a job whose scratch files it still needs.
void CleanWorkFolderAtCreation(const std::string& workFolder);

// Chooses the encoder for this run and returns the text of the status bar's
// first panel: the external encoder's or the built-in one's.
std::string_view ChooseEncoderStatus(const std::string& workFolder, const std::string& programFolder);

} // namespace vandrel
