/*
 * Lists the scratch files that each stage of a job deletes, finds the private work folder, and
 * deletes files by set. Each set is a function-local static built on the first call, so callers
 * hold a reference that stays valid for the rest of the program. DeleteScratchFiles joins each
 * name to a work folder path that must already end in the separator.
 */
#include "engine/encoder/work_folder.h"

#include "engine/platform/errors.h"
#include "engine/platform/platform.h"

namespace vandrel {

const std::vector<std::string_view>& StartCleanUp()
{
    // This is the only set with kTempLogName; unlike the cancel set, it leaves kJobScriptName in
    // place.
    static const std::vector<std::string_view> names{kErrorLogName,   kEventLogName,      kEncoderFileName,
                                                    kTempLogName,   kProofSinkName,     kProofScriptName,
                                                    kProofErrorLogName, kProofEventLogName, kTrialDecoderName};
    return names;
}

const std::vector<std::string_view>& ErrorTextCleanUp()
{
    // Unlike the verdict set, this one leaves kEncoderFileName in the folder.
    static const std::vector<std::string_view> names{kErrorLogName,      kEventLogName,      kProofScriptName,
                                                    kProofErrorLogName, kProofEventLogName, kTrialDecoderName};
    return names;
}

const std::vector<std::string_view>& VerdictCleanUp()
{
    static const std::vector<std::string_view> names{kErrorLogName,      kEventLogName,      kEncoderFileName, kProofScriptName,
                                                    kProofErrorLogName, kProofEventLogName, kTrialDecoderName};
    return names;
}

const std::vector<std::string_view>& CancelCleanUp()
{
    // This is the verdict set plus kJobScriptName and kProofSinkName, and no other set holds
    // kJobScriptName.
    static const std::vector<std::string_view> names{kErrorLogName,    kEventLogName,      kEncoderFileName,
                                                    kJobScriptName,   kProofSinkName,     kProofScriptName,
                                                    kProofErrorLogName, kProofEventLogName, kTrialDecoderName};
    return names;
}

std::string GetWorkFolder()
{
    return GetWorkFolder(platform::TempFolder());
}

std::string GetWorkFolder(const std::string& tempFolder)
{
    // The temporary folder is shared by every user; scratch files with fixed
    // names must live in a folder nobody else can plant files in or swap.
    return platform::PrivateWorkFolder(tempFolder);
}

void RemoveUnfinishedOutput(const std::string& workFolder) noexcept
{
    platform::RemoveNotedFile(workFolder + std::string(kUnfinishedOutputNoteName));
}

void DeleteScratchFiles(const std::string& workFolder, const std::vector<std::string_view>& names)
{
    // The name is appended directly, so a work folder without its trailing separator would name
    // files beside the folder instead of inside it.
    for (std::string_view name : names)
        platform::DeleteFileQuietly(workFolder + std::string(name));
}

} // namespace vandrel
