#pragma once
// The inputs' digests as the commands use them: make-patch writes the
// original's and the target's into the patch's header; apply reads a patch's
// and judges the original against them while the decoder runs.

#include "engine/integrity/armor_header.h"
#include "engine/integrity/file_digest.h"
#include "engine/integrity/overlapped_checks.h"
#include "engine/job/run_patch_job.h"
#include "engine/platform/platform.h"

#include <optional>
#include <string>

namespace vandrel {

// Make-patch's first phase: the digests of the original and the target,
// hashed at once, become the patch's header as upstream's armor writes it,
// with the files' base names, and the digest its trial must rebuild.
// Returns nullopt to go on, or an empty verdict when the user stopped the
// job, or a notice. A file that cannot be read gets no header: the encoder
// then says what is wrong with it.
std::optional<std::optional<std::string>> DigestsForPatch(const std::string (&fields)[3], JobRequest& request,
                                                          const platform::WaitTick& tick);

// The header of a patch from `original` to `target`, as make-patch writes it.
// A patch from an empty original needs no original: its header names none,
// so that a decoder given no source does not go looking for one.
std::string PatchHeaderFor(const std::string& original, const std::string& originalDigest, bool originalEmpty,
                           const std::string& target, const std::string& targetDigest);

// What apply reads of a patch before its job, off the window's thread.
struct PatchStart {
    std::optional<ArmorDigests> digests;
    std::optional<std::string> wantedOriginal;  // named by a header without digests, as shown
    std::optional<platform::FileStamp> stamp;
};
// nullopt when `tick` stopped the read.
std::optional<PatchStart> ReadPatchStart(const std::string& patch, const platform::WaitTick& tick);

// Apply of a patch with digests: the original is hashed while the decoder
// runs, and judged the moment its digest is known. A wrong original stops
// the decoder then and there; its notice is what the user reads, whatever
// the decoder said.
class OriginalJudge final {
public:
    OriginalJudge(const std::string& original, const ArmorDigests& armor, JobRequest& request,
                  OverlappedChecks& checks)
        : m_original(original), m_armor(armor), m_request(request), m_checks(checks)
    {
    }

    // From the job's tick: true when the original has just been found wrong
    // (or changed), so that the job is to be stopped.
    bool EndsTheJobNow();
    // Waits for the original's digest unless it is judged already; false
    // when the user stopped the wait.
    bool Await(const platform::WaitTick& tick);
    // What ends the job instead of its own outcome: the original's notice, or
    // the notice that it changed during the job.
    const std::optional<std::string>& Notice() const { return m_notice; }
    bool Changed() const { return m_changed; }
    // The notice says the original already is the patch's target.
    bool AlreadyApplied() const { return m_alreadyApplied; }

private:
    bool Judge(const HashedFile& hashed);

    const std::string& m_original;
    const ArmorDigests& m_armor;
    JobRequest& m_request;
    OverlappedChecks& m_checks;
    bool m_judged = false;
    bool m_changed = false;
    bool m_alreadyApplied = false;
    std::optional<std::string> m_notice;
};

} // namespace vandrel
