#include "ui/core/window_creation.h"

#include "engine/job_lock.h"
#include "engine/work_folder.h"

namespace vandrel {

void CleanWorkFolderAtCreation(const std::string& workFolder)
{
    if (!JobLock::HeldElsewhere(workFolder))
        DeleteScratchFiles(workFolder, StartCleanUp());
}

std::string_view ChooseEncoderStatus(const std::string& workFolder, const std::string& programFolder)
{
    return ChooseEncoder(workFolder, programFolder) == EncoderChoice::External ? kExternalEncoderStatus
                                                                              : kBuiltInEncoderStatus;
}

} // namespace vandrel
