#pragma once
// The one owner of what a running job leaves: the temporary output and its
// note, the decoder that tries a made patch, and the scratch files in the
// work folder. However the job ends (a verdict, Esc, an encoder error, a
// changed input, an exception), they end here, and only here.

#include "engine/integrity/patch_proof.h"
#include "engine/job/temporary_output.h"

#include <optional>
#include <string>

namespace vandrel {

class JobLeftovers final {
public:
    // Takes `output` and notes it in the work folder, so that should this
    // process be ended before the job is, the next start removes it (if it is
    // still that file). Raises PlatformError when the note cannot be written;
    // the output is then removed.
    JobLeftovers(std::string workFolder, TemporaryOutput output);
    // End().
    ~JobLeftovers();
    JobLeftovers(const JobLeftovers&) = delete;
    JobLeftovers& operator=(const JobLeftovers&) = delete;

    TemporaryOutput& output() noexcept { return m_output; }
    const std::string& workFolder() const noexcept { return m_workFolder; }

    // The job writes its script and the encoder into the work folder from
    // now on: from here, ending the job deletes its scratch files.
    void ScratchFilesBegin() noexcept { m_scratchBegun = true; }
    // Starts the trial of the made patch beside the encoder; it is ended
    // before the scratch files go.
    PatchTrialBesideEncoder& StartTrial(const JobRequest& request, const std::string& encoder);
    // The trial beside the encoder, when one was started.
    PatchTrialBesideEncoder* trial() noexcept { return m_trial ? &*m_trial : nullptr; }
    // The job ends with the encoder's error text: the extracted encoder
    // stays until the next start's clean-up, as it always has after one.
    void KeepExtractedEncoder() noexcept { m_keepEncoder = true; }

    // Ends the trial's decoder and removes the temporary output unless it
    // has been put in place; the scratch files stay. Safe to call again.
    void EndProcessesAndOutput() noexcept;
    // All of the above, then the scratch files, and the output's note once
    // the output is gone (or in place). Safe to call more than once.
    void End() noexcept;

private:
    std::string m_workFolder;
    TemporaryOutput m_output;
    std::optional<PatchTrialBesideEncoder> m_trial;
    bool m_scratchBegun = false;
    bool m_keepEncoder = false;
    bool m_ended = false;
    bool m_outputGone = false;
};

} // namespace vandrel
