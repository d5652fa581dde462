#pragma once
// The private work folder where jobs keep their scratch files, the names of
// those files, and the sets in which they are deleted.

#include "engine/platform/processes.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

inline constexpr std::string_view kErrorLogName = "error.log";
inline constexpr std::string_view kEventLogName = "event.log";
inline constexpr std::string_view kEncoderFileName = "Xdelta.exe";
inline constexpr std::string_view kTempLogName = "temp.log";
inline constexpr std::string_view kJobScriptName = "temp.cmd";
// The decoder that tries a made patch runs its own script, beside the
// encoder's where it can (Linux), with its own logs.
inline constexpr std::string_view kProofScriptName = "proof.cmd";
inline constexpr std::string_view kProofErrorLogName = "proof-error.log";
inline constexpr std::string_view kProofEventLogName = "proof-event.log";
// The trial always decodes with the built-in decoder, written under this name
// whichever encoder the job runs: a program cannot vouch for its own patches.
inline constexpr std::string_view kTrialDecoderName = "proof-xdelta.exe";
// Names the running job's temporary output until the job has ended.
inline constexpr std::string_view kUnfinishedOutputNoteName = "output.note";

// The clean-up sets, each deleted in the order given.
const std::vector<std::string_view>& StartCleanUp();
const std::vector<std::string_view>& ErrorTextCleanUp();
const std::vector<std::string_view>& VerdictCleanUp();
// After a cancelled job: the verdict's set, and the script that was stopped
// before it could delete itself.
const std::vector<std::string_view>& CancelCleanUp();

// The private work folder: the system's per-user folder, else the temporary
// folder, else the user's cache folder (see platform::PrivateWorkFolder), made
// on first use. Raises PlatformError when no place is private.
std::string GetWorkFolder();
// The same with a given temporary folder (ending in the separator).
std::string GetWorkFolder(const std::string& tempFolder);

// What a run that was ended in the middle of a job left beside its output:
// removed when it is still the very file that the job's note names; the
// note goes too. Part of every start clean-up.
void RemoveUnfinishedOutput(const std::string& workFolder) noexcept;

// Deletes work folder + each name, in order; never fails.
void DeleteScratchFiles(const std::string& workFolder, const std::vector<std::string_view>& names);

} // namespace vandrel
