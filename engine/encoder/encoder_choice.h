#pragma once
// Which encoder a job runs: an external "Xdelta.exe" beside the program that
// nobody else could have put there, else the built-in one, written into the
// work folder for each job.

#include "engine/encoder/work_folder.h"

#include <string>
#include <string_view>

namespace vandrel {

enum class EncoderChoice { BuiltIn, External };

// The encoder every job of this run invokes; set once by ChooseEncoder.
const std::string& EncoderPath();

// Picks the external "Xdelta.exe" beside the program (any letter case) when
// present and trusted (platform::IsTrustedProgram: nobody else could have put
// it there), else the built-in one written into the work folder, and fixes EncoderPath.
EncoderChoice ChooseEncoder(const std::string& workFolder);
EncoderChoice ChooseEncoder(const std::string& workFolder, const std::string& programFolder);

// Where ChooseEncoder would point, without fixing anything.
std::string EncoderPathFor(EncoderChoice choice, const std::string& workFolder,
                           const std::string& programFolder);

// The encoder a job's script names, decided as the job starts. The built-in
// one when it is `chosen`. An external one is checked again
// (platform::ProgramToRun): the script then names the file that passed the
// check, so a change made since start-up is seen and the start-up path is not
// followed blindly; one that no longer passes gives way to the built-in one.
std::string EncoderForJob(const std::string& chosen, const std::string& workFolder);
// The same, with an external encoder held (platform::HoldInput: on Windows
// no one may replace, write or delete it) from before its check until the
// caller lets `held` go once the job has ended: the program that runs is the
// file that was checked. `held` stays unheld for the built-in one.
std::string EncoderForJob(const std::string& chosen, const std::string& workFolder, platform::HeldInput& held);

// Writes the built-in encoder to work folder + "Xdelta.exe" (mode 0700) unless
// a trusted "Xdelta.exe" lies in the current folder. Raises PlatformError on failure.
void ExtractEncoder(const std::string& workFolder);

// Writes the built-in encoder to work folder + kTrialDecoderName, whichever
// encoder the job runs, and returns that path. Raises PlatformError on failure.
std::string ExtractTrialDecoder(const std::string& workFolder);

// Text for the first status panel when the external encoder is used.
inline constexpr std::string_view kExternalEncoderStatus = "使用外置：Xdelta.exe";
inline constexpr std::string_view kBuiltInEncoderStatus = "使用内置： xdelta3.0";

} // namespace vandrel
