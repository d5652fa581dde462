#include "engine/job/job_leftovers.h"

#include "engine/encoder/work_folder.h"
#include "engine/platform/platform.h"

#include <utility>

namespace vandrel {
namespace {

std::string NotePath(const std::string& workFolder)
{
    return workFolder + std::string(kUnfinishedOutputNoteName);
}

} // namespace

JobLeftovers::JobLeftovers(std::string workFolder, TemporaryOutput output)
    : m_workFolder(std::move(workFolder)), m_output(std::move(output))
{
    // Should this process be ended before the job is (even during the look
    // at the data, minutes over a large original), the next start removes
    // the file.
    platform::NoteFileBeside(NotePath(m_workFolder), m_output.file());
}

JobLeftovers::~JobLeftovers()
{
    End();
}

PatchTrialBesideEncoder& JobLeftovers::StartTrial(const JobRequest& request, const std::string& encoder)
{
    return m_trial.emplace(request, encoder, m_output.file());
}

void JobLeftovers::EndProcessesAndOutput() noexcept
{
    // The decoder may still write its logs and read the patch: it goes first.
    if (m_trial)
        m_trial->End();
    m_outputGone = m_output.Remove();
}

void JobLeftovers::End() noexcept
{
    if (m_ended)
        return;
    m_ended = true;
    EndProcessesAndOutput();
    // A script stopped before it could delete itself goes too.
    if (m_scratchBegun)
        DeleteScratchFiles(m_workFolder, m_keepEncoder ? ErrorTextCleanUp() : CancelCleanUp());
    // A temporary output whose removal was refused (its folder made
    // read-only meanwhile) stays noted: the next start removes it when it can.
    if (m_outputGone)
        platform::DeleteFileQuietly(NotePath(m_workFolder));
}

} // namespace vandrel
