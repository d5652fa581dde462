/*
 * Runs the window's one-time start-up work. It clears the work folder's leftovers unless another
 * copy holds the folder's job lock, and it chooses the encoder and its status text.
 * ChooseEncoderIfStillOpen makes the choice only while EncoderPath is still empty.
 */
#include "ui/core/window_creation.h"

#include "engine/job/job_lock.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"

#include <exception>

namespace vandrel {

void CleanWorkFolderAtCreation(const std::string& workFolder)
{
    if (!JobLock::HeldElsewhere(workFolder)) {
        RemoveUnfinishedOutput(workFolder);
        DeleteScratchFiles(workFolder, StartCleanUp());
    }
}

std::string_view ChooseEncoderStatus(const std::string& workFolder, const std::string& programFolder)
{
    return ChooseEncoder(workFolder, programFolder) == EncoderChoice::External ? kExternalEncoderStatus
                                                                              : kBuiltInEncoderStatus;
}

std::optional<std::string_view> ChooseEncoderIfStillOpen(const std::string& programFolder)
{
    if (!EncoderPath().empty())
        return std::nullopt;
    try {
        return ChooseEncoderStatus(GetWorkFolder(), programFolder);
    } catch (const std::exception&) {
        // An exception on the way yields no status instead of reaching the caller.
        return std::nullopt;
    }
}

} // namespace vandrel
