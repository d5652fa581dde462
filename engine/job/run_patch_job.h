#pragma once
// One patch job from end to end: the temporary output, the look at the data,
// the encoder beside the trial of its patch, the checks, and the verdict.

#include "engine/encoder/job_script.h"
#include "engine/platform/platform.h"

#include <functional>
#include <optional>
#include <string>

namespace vandrel {

struct JobOutcome {
    // Cancelled: the job's processes were stopped on the user's request.
    // NotProven: the patch made did not rebuild the target when tried.
    // Refused: a check of the inputs beside the job (FailureReview) ended it;
    // `text` is the notice that says why.
    enum class Kind { ErrorText, Succeeded, Failed, Cancelled, NotProven, Refused };
    Kind kind = Kind::Failed;
    std::string errorText;  // ErrorText: the encoder's line; Refused: the notice

    friend bool operator==(const JobOutcome&, const JobOutcome&) = default;
};

// Shows the outcome to the user and returns once it has been dismissed.
using ReportStep = std::function<void(const JobOutcome&)>;

// Looks at the finished output, through the file the job holds (never by a
// name), before it takes the output's name: nullopt lets it take the name, an
// outcome is reported instead and the written file is removed. Gets the job's tick.
using OutputCheck = std::function<std::optional<JobOutcome>(const platform::FileBeside& written,
                                                            const platform::WaitTick& tick)>;

// Called once the file the encoder writes into exists, right before the
// encoder starts, so that a reader can follow it as it grows.
using OutputWatch = std::function<void(const platform::FileBeside& written)>;

// Called when the job did not succeed, once its processes and its output
// have ended and before its scratch files go: returns an outcome that stands
// for the job's own (such as a notice about an input checked beside the
// job), or nullopt to keep it. Gets the job's tick.
using FailureReview = std::function<std::optional<JobOutcome>(const JobOutcome& outcome,
                                                              const platform::WaitTick& tick)>;

// What a caller adds to a job; each may be empty.
struct PatchJobHooks {
    OutputCheck checkOutput;
    OutputWatch watchOutput;
    FailureReview reviewFailure;
};

// Carries out one job from end to end and hands its outcome to `report`
// exactly once, unless a PlatformError ends it first (InputChangedError
// when an input lost the stamp the request holds for it). `tick` is called while
// the job's processes are awaited, so that a window can keep itself painted,
// follow their progress, or stop them: the outcome is then Cancelled.
// Whatever the job leaves (its temporary output, the trial's decoder, its
// scratch files) is gone before the outcome is reported, except that the
// encoder's logs stay while its error text is shown, and the extracted
// encoder after one until the next start.
void RunPatchJob(const JobRequest& request, const ReportStep& report, const platform::WaitTick& tick,
                 const PatchJobHooks& hooks);
void RunPatchJob(const JobRequest& request, const ReportStep& report,
                 const platform::WaitTick& tick = {}, const OutputCheck& checkOutput = {},
                 const OutputWatch& watchOutput = {});

} // namespace vandrel
