#pragma once
// A made patch is tried before it is kept: decoded once against the original
// by the job's own encoder, its rebuilt bytes hashed as they come and never
// stored, and compared with the digest the target had before encoding.

#include "engine/job.h"
#include "engine/platform.h"

#include <string>

namespace vandrel {

enum class ProofVerdict { Proven, NotProven, Stopped };

// Decodes `patch` (the job's held file) against request.sourcePath with
// `encoder`, hidden, through a job script in request.workFolder whose error
// log collects the decoder's messages, and compares the digest of what it
// rebuilds with request.targetDigest. `tick` is the job's: its samples are
// `before` (what the job did until now) plus the decoder's reads and writes,
// and a stop ends the decoder (Stopped). Leaves the job's scratch files for
// the caller to delete.
ProofVerdict ProveMadePatch(const JobRequest& request, const std::string& encoder,
                            const platform::FileBeside& patch, const platform::WaitTick& tick,
                            platform::IoTotals before);

} // namespace vandrel
