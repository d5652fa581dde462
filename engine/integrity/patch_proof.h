#pragma once
// A made patch is tried before it is kept: decoded once against the original
// by the built-in decoder (never the program that encoded it, which cannot
// vouch for itself), its rebuilt bytes hashed as they come and never stored,
// and compared with the digest the target had before encoding.

#include "engine/encoder/job_script.h"
#include "engine/platform/platform.h"

#include <memory>
#include <string>

namespace vandrel {

enum class ProofVerdict { Proven, NotProven, Stopped };

// Decodes `patch` (the job's held file, its encoder ended) against
// request.sourcePath with `decoder`, hidden and without the XDELTA variable, through a job script of its own
// in request.workFolder (kProofScriptName, whose logs collect the decoder's
// messages), and compares the digest of what it rebuilds with
// request.targetDigest. `tick` is the job's: its samples are `before` (what
// the job did until now) plus the decoder's reads and writes, and a stop ends
// the decoder (Stopped). Leaves the scratch files for the caller to delete.
ProofVerdict ProveMadePatch(const JobRequest& request, const std::string& decoder,
                            const platform::FileBeside& patch, const platform::WaitTick& tick,
                            platform::IoTotals before);

// The same trial run beside the encoder, where the file it writes may be read
// as it grows (platform::HeldFileMayBeFollowed): the decoder is fed the patch
// as the encoder writes it, so that the verdict comes soon after the encoder
// has ended, on a second core, instead of one more whole pass after it.
class PatchTrialBesideEncoder final {
public:
    // Follows `patch`, the job's held file, from before its encoder starts;
    // the decoder starts once the file's first bytes are a patch's. Raises
    // PlatformError when the pipes or the script cannot be made.
    PatchTrialBesideEncoder(const JobRequest& request, const std::string& decoder, const platform::FileBeside& patch);
    // Ends the decoder (End).
    ~PatchTrialBesideEncoder();
    PatchTrialBesideEncoder(const PatchTrialBesideEncoder&) = delete;
    PatchTrialBesideEncoder& operator=(const PatchTrialBesideEncoder&) = delete;

    // True when the decoder was fed empty windows between the patch's own,
    // to decode what the encoder had written so far. A patch this trial did
    // not prove is then tried once more by ProveMadePatch, on its own bytes
    // alone, before it is judged.
    bool Filled() const noexcept;
    // Once Await has given a verdict: the digest of the patch's bytes that
    // the decoder was fed (the empty windows left out). The patch that is
    // kept must still be these bytes.
    std::string TriedDigest() const;
    // What the decoder has read and written so far.
    platform::IoTotals SampleIo() const noexcept;
    // Asks the decoder and the readers to stop, without waiting for them.
    void RequestStop() noexcept;
    // The encoder has ended: what it wrote is fed to the end.
    void EncoderEnded() noexcept;
    // Ends the decoder at once and waits until it has gone (never for a
    // reader, which is let go), so that the scratch files may be deleted
    // after. Safe to call more than once.
    void End() noexcept;
    // After EncoderEnded: the verdict, as ProveMadePatch gives it; the tick's
    // samples are `encoded` plus the decoder's. A stop Ends the trial.
    ProofVerdict Await(const platform::WaitTick& tick, platform::IoTotals encoded);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace vandrel
