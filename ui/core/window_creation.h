#pragma once
// What the window does once when it is created, before it is shown: the
// start clean-up of the work folder and the choice of the encoder. The
// clean-up is skipped while another running copy holds the work folder for
// a job, whose scratch files it still needs.

#include <string>
#include <string_view>

namespace vandrel {

// Returns the text of the status bar's first panel: the built-in encoder's or
// the external one's. An error on the way is thrown for the front end's
// error box; the window opens all the same.
std::string_view PrepareJobsAtCreation(const std::string& programFolder);

} // namespace vandrel
