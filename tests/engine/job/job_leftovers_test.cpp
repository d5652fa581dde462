// However a job ends, nothing of it stays: not in the work folder, not beside
// its output. After an encoder's error text only the extracted encoder stays,
// for the next start's clean-up.

#include "engine/encoder/work_folder.h"
#include "engine/integrity/file_digest.h"
#include "engine/job/job_leftovers.h"
#include "engine/job/run_patch_job.h"
#include "engine/platform/errors.h"
#include "engine/platform/platform.h"
#include "engine/tuning/source_window.h"
#include "test_data.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

namespace vandrel {
namespace {

using test::Exists;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

struct Job {
    TempDir temp;
    TempDir files;
    std::string work = GetWorkFolder(temp.path());
    JobRequest request{JobKind::MakePatch, files / "old.bin", files / "new.bin", files / "out.delta", false, work,
                       test::kFakeEncoder};
    platform::WaitTick tick;
    PatchJobHooks hooks;
};

// One way out of a job: how it is set up, the outcome it ends with
// (nullopt: an exception ends it), and whether the extracted encoder stays
// (after the encoder's own error text, for the next start's clean-up).
struct WayOut {
    const char* name;
    std::function<void(Job&)> setUp;
    std::optional<JobOutcome::Kind> ends;
    bool encoderStays = false;
};

void PrintTo(const WayOut& way, std::ostream* out)
{
    *out << way.name;
}

const std::string kTargetDigestNobodyHas(64, '0');

const WayOut kWaysOut[] = {
    {"StoppedDuringTheLookAtTheData",
     [](Job& job) {
         // Larger than the encoder's default window, so the look runs; sparse, so cheap.
         WriteFile(job.files / "old.bin", "");
         ASSERT_EQ(::truncate((job.files / "old.bin").c_str(), static_cast<off_t>(kDefaultSourceWindow + (16 << 20))),
                   0);
         job.tick = [](platform::RunningProcesses& running) { running.Stop(); };
         // The encoder must never start after a stop in the look.
         ::setenv("FAKE_ENCODER_PROCESS_FILE", (job.files / "started").c_str(), 1);
     },
     JobOutcome::Kind::Cancelled},
    {"StoppedWhileTheEncoderRuns",
     [](Job& job) {
         ::setenv("FAKE_ENCODER_SLEEP_MS", "600000", 1);
         job.tick = [&job](platform::RunningProcesses& running) {
             // Once the encoder has written its script and started.
             if (!Exists(job.work + "temp.cmd"))
                 return;
             running.Stop();
         };
     },
     JobOutcome::Kind::Cancelled},
    {"EncoderError",
     [](Job&) {
         ::setenv("FAKE_ENCODER_STDERR", "xdelta3: target window checksum mismatch: XD3_INVALID_INPUT\n", 1);
         ::setenv("FAKE_ENCODER_STATUS", "1", 1);
     },
     JobOutcome::Kind::ErrorText, true},
    {"InputChanged",
     [](Job& job) {
         // The original's stamp from hashing is not the one it has now.
         job.request.inputStamps[0] = platform::StampOfFile(job.request.inputPath);
     },
     std::nullopt},
    {"NotAPatch", [](Job&) { ::setenv("FAKE_ENCODER_OUTPUT_HEX", "4e4f5441", 1); }, JobOutcome::Kind::Failed},
    {"TrialFailed", [](Job& job) { job.request.targetDigest = kTargetDigestNobodyHas; }, JobOutcome::Kind::NotProven},
    {"OutputCheckRefuses",
     [](Job& job) {
         // Apply's check of the rebuilt file's digest says no: the box is shown
         // with nothing of the job beside the output any more.
         job.hooks.checkOutput = [](const platform::FileBeside&,
                                    const platform::WaitTick&) -> std::optional<JobOutcome> {
             return JobOutcome{JobOutcome::Kind::ErrorText, "out.delta 校验失败"};
         };
     },
     JobOutcome::Kind::ErrorText},
    {"ExceptionBeforeTheEncoder",
     [](Job& job) {
         job.hooks.watchOutput = [](const platform::FileBeside&) { throw PlatformError("watch failed"); };
     },
     std::nullopt},
    {"ExceptionAfterTheTrial",
     [](Job& job) {
         job.hooks.checkOutput = [](const platform::FileBeside&,
                                    const platform::WaitTick&) -> std::optional<JobOutcome> {
             throw PlatformError("check failed");
         };
     },
     std::nullopt},
    {"ReviewedIntoANotice",
     [](Job& job) {
         ::setenv("FAKE_ENCODER_STDERR", "xdelta3: target window checksum mismatch: XD3_INVALID_INPUT\n", 1);
         ::setenv("FAKE_ENCODER_STATUS", "1", 1);
         job.hooks.reviewFailure = [](const JobOutcome&, const platform::WaitTick&) -> std::optional<JobOutcome> {
             return JobOutcome{JobOutcome::Kind::Refused, "not the original"};
         };
     },
     JobOutcome::Kind::Refused},
};

class JobEnds : public ::testing::TestWithParam<WayOut> {};

TEST_P(JobEnds, NothingOfTheJobStaysWhateverWayItEnds)
{
    const WayOut& way = GetParam();
    // Set up by the rows; each variable is put back after the row.
    ScopedEnv sleep("FAKE_ENCODER_SLEEP_MS", std::nullopt);
    ScopedEnv text("FAKE_ENCODER_STDERR", std::nullopt);
    ScopedEnv status("FAKE_ENCODER_STATUS", std::nullopt);
    ScopedEnv output("FAKE_ENCODER_OUTPUT_HEX", std::nullopt);
    ScopedEnv started("FAKE_ENCODER_PROCESS_FILE", std::nullopt);
    Job job;
    WriteFile(job.files / "old.bin", test::RandomBytes(64 << 10, 1));
    // Proven unless a row says otherwise: the trial's decoder runs beside the encoder.
    const std::string target = test::RandomBytes(64 << 10, 2);
    job.request.targetDigest =
        DigestHex(Blake3Of(std::span(reinterpret_cast<const unsigned char*>(target.data()), target.size())));
    WriteFile(job.files / "new.bin", target);
    way.setUp(job);
    if (HasFailure())
        return;
    // No Xdelta.exe here: the built-in encoder is written into the work folder.
    test::ScopedCurrentFolder cwd(job.files.path());
    const std::set<std::string> inputs = NamesIn(job.files.path());

    std::optional<JobOutcome> reported;
    bool temporaryGoneAtReport = false;
    bool threw = false;
    try {
        RunPatchJob(
            job.request,
            [&](const JobOutcome& outcome) {
                reported = outcome;
                temporaryGoneAtReport = NamesIn(job.files.path()) == inputs;
            },
            job.tick, job.hooks);
    } catch (const PlatformError&) {
        threw = true;
    }

    if (way.ends) {
        ASSERT_TRUE(reported) << "threw instead";
        EXPECT_EQ(reported->kind, *way.ends) << reported->errorText;
        EXPECT_TRUE(temporaryGoneAtReport) << "the temporary output is gone before the report";
    } else {
        EXPECT_TRUE(threw);
        EXPECT_FALSE(reported);
    }
    EXPECT_EQ(NamesIn(job.files.path()), inputs) << "nothing beside the output";
    EXPECT_EQ(NamesIn(job.work), way.encoderStays ? std::set<std::string>{"Xdelta.exe"} : std::set<std::string>{})
        << "nothing in the work folder";
}

INSTANTIATE_TEST_SUITE_P(WaysOut, JobEnds, ::testing::ValuesIn(kWaysOut),
                         [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

// A temporary output whose removal is refused (its folder made read-only
// during the job) keeps its note, so that the next start removes it once it
// can; only then does the note go. Root removes anything: this runs as
// another user.
TEST(JobLeftovers, ATemporaryThatCannotBeRemovedStaysNotedUntilItIs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "drops to another user, which needs root";
    constexpr uid_t kOtherUser = 65534;
    TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), kOtherUser, kOtherUser), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(3);
        const std::string out = dir / "out";
        if (::mkdir((dir / "temp").c_str(), 0700) != 0 || ::mkdir(out.c_str(), 0755) != 0)
            ::_exit(4);
        try {
            const std::string work = GetWorkFolder(dir / "temp/");
            const std::string note = work + std::string(kUnfinishedOutputNoteName);
            std::string reason;
            std::optional<TemporaryOutput> written = TemporaryOutput::Create(out + "/p.delta", reason);
            if (!written)
                ::_exit(5);
            {
                JobLeftovers leftovers(work, std::move(*written));
                ::chmod(out.c_str(), 0555);
                leftovers.End();
            }
            if (!Exists(note) || NamesIn(out).size() != 1)
                ::_exit(6);
            RemoveUnfinishedOutput(work);  // still read-only
            if (!Exists(note) || NamesIn(out).size() != 1)
                ::_exit(7);
            ::chmod(out.c_str(), 0755);
            RemoveUnfinishedOutput(work);
            if (Exists(note) || !NamesIn(out).empty())
                ::_exit(8);
        } catch (...) {
            ::_exit(9);
        }
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "3: could not drop to another user, 4/5: not made, 6: the note went with the temporary still there, "
           "7: the next start dropped the note, 8: the next start left it once it could remove it, 9: an error";
}

} // namespace
} // namespace vandrel
