#include "ui/core/window_creation.h"

#include "engine/job_lock.h"
#include "engine/work_folder.h"

namespace vandrel {

std::string_view PrepareJobsAtCreation(const std::string& programFolder)
{
    const std::string work = GetWorkFolder();
    if (!JobLock::HeldElsewhere(work))
        DeleteScratchFiles(work, StartCleanUp());
    return ChooseEncoder(work, programFolder) == EncoderChoice::External ? kExternalEncoderStatus
                                                                        : kBuiltInEncoderStatus;
}

} // namespace vandrel
