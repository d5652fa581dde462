// Whole jobs with the built-in Windows encoder, run by cmd.exe from the
// program's own resource, and patches crossing to and from Linux's xdelta3.

#include "engine/platform/embedded_encoder.h"
#include "engine/texts/encoder_messages.h"
#include "engine/job/run_patch_job.h"
#include "engine/job/job_progress.h"
#include "engine/platform/platform.h"
#include "engine/encoder/script_quoting.h"
#include "engine/platform/windows/job_process.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace vandrel {
namespace {

using wintest::Native;
using wintest::ReadFile;
using wintest::WriteFile;

class WindowsEndToEnd : public ::testing::Test {
protected:
    wintest::TempDir temp;
    wintest::TempDir base;
    // The folder's name holds spaces, Chinese text and characters that cmd.exe treats specially
    // (%, &, ^, !, parentheses), so a job only succeeds if its script quotes every path; the
    // trailing backslash lets file names be appended directly. Members are built in declaration
    // order, so `base` must stay above this line.
    std::string files = base / (Native(u8"新 文件夹 %PATH% & ^ ! ( )") + "\\");
    // Built from `temp`, which is declared earlier; the encoder, scripts and logs of each job live
    // here, apart from the files under test.
    std::string work = GetWorkFolder(temp.path());
    std::string original = files + Native(u8"原始 image (1).iso");
    std::string target = files + Native(u8"目标 100% & ^!.iso");
    // Declared last, so the current folder is `base` for every test (the relative-path test
    // depends on it), and it is restored before either folder is removed.
    wintest::ScopedCurrentFolder cwd{base.path()};

    // Each test starts with a 1 MiB original (1 << 20 = 1,048,576 random bytes, seed 2024) and a
    // changed copy as target; tests that need bigger inputs overwrite both files.
    void SetUp() override
    {
        wintest::MakeFolder(files);
        const std::string bytes = wintest::RandomBytes(1 << 20, 2024);
        WriteFile(original, bytes);
        WriteFile(target, wintest::ChangedCopy(bytes));
    }

    // Runs one whole job and returns the outcome that RunPatchJob reports through its callback;
    // `tick` is passed through, so a test can watch or stop the running processes.
    JobOutcome Run(JobKind kind, const std::string& source, const std::string& input, const std::string& output,
                   const platform::WaitTick& tick = {})
    {
        // Clears the work folder's scratch files first, so a job never finds what an earlier call
        // left, such as a written encoder.
        DeleteScratchFiles(work, StartCleanUp());
        std::optional<JobOutcome> seen;
        // The overwrite is counted as agreed exactly when the output already exists, and its stamp
        // is taken now, so the move replaces only that file. The encoder path is spelled
        // "xdelta.exe"; Windows file names ignore case.
        RunPatchJob(JobRequest{kind, source, input, output, platform::FileExists(output), work, work + "xdelta.exe", {},
                               platform::StampOfFile(output)},
                    [&](const JobOutcome& outcome) { seen = outcome; }, tick);
        EXPECT_TRUE(seen.has_value());
        // If the callback never ran, the expectation above fails, and the default outcome still
        // lets the caller go on comparing.
        return seen.value_or(JobOutcome{});
    }
};

TEST_F(WindowsEndToEnd, TheEncoderWrittenIsTheResourceUnchanged)
{
    ExtractEncoder(work);
    const auto bytes = EmbeddedEncoderBytes();
    // A lower bound, so an empty or missing resource cannot pass the comparison below trivially.
    ASSERT_GT(bytes.size(), 100000u);
    EXPECT_EQ(ReadFile(work + "Xdelta.exe"), std::string(bytes.begin(), bytes.end()));
}

TEST_F(WindowsEndToEnd, MakeThenApplyRebuildsTheTargetByteForByte)
{
    // "%x%" would be expanded by cmd.exe if it were left unquoted.
    const std::string patch = files + Native(u8"补丁 %x% (2).delta");
    const std::string rebuilt = files + Native(u8"生成 & 文件.iso");
    const JobOutcome made = Run(JobKind::MakePatch, original, target, patch);
    EXPECT_EQ(made.kind, JobOutcome::Kind::Succeeded) << made.errorText;
    // A 1 MiB target that differs little from the original must give a patch under 64 KiB, which
    // shows the matches were found.
    EXPECT_LT(ReadFile(patch).size(), 64u * 1024);
    const JobOutcome applied = Run(JobKind::ApplyPatch, original, patch, rebuilt);
    EXPECT_EQ(applied.kind, JobOutcome::Kind::Succeeded) << applied.errorText;
    EXPECT_EQ(ReadFile(rebuilt), ReadFile(target));
    EXPECT_FALSE(wintest::Exists(work + "Xdelta.exe")) << "the verdict clean-up removes the written encoder";
}

TEST_F(WindowsEndToEnd, WrongOriginalAndTruncatedPatchAreTheEncodersComplaints)
{
    const std::string patch = files + "p.delta";
    ASSERT_EQ(Run(JobKind::MakePatch, original, target, patch).kind, JobOutcome::Kind::Succeeded);
    // Seed 1 gives data unrelated to the original, so the patch's checksums cannot match.
    WriteFile(files + "other.iso", wintest::RandomBytes(1 << 20, 1));
    const JobOutcome wrong = Run(JobKind::ApplyPatch, files + "other.iso", patch, files + "out1.iso");
    EXPECT_EQ(wrong.kind, JobOutcome::Kind::ErrorText);
    EXPECT_NE(wrong.errorText.find("checksum mismatch"), std::string::npos) << wrong.errorText;
    // The failed apply must leave no output at all under the new name.
    EXPECT_FALSE(wintest::Exists(files + "out1.iso")) << "the encoder removes what it wrote";

    const std::string whole = ReadFile(patch);
    // Half the patch: the encoder reports the cut, and the job passes on its line.
    WriteFile(files + "short.delta", whole.substr(0, whole.size() / 2));
    const JobOutcome truncated = Run(JobKind::ApplyPatch, original, files + "short.delta", files + "out2.iso");
    EXPECT_EQ(truncated.kind, JobOutcome::Kind::ErrorText);
    EXPECT_NE(truncated.errorText.find("xdelta3:"), std::string::npos) << truncated.errorText;
}

TEST_F(WindowsEndToEnd, WrongOriginalKeepsTheOldOutputAndIsExplained)
{
    const std::string patch = files + "p.delta";
    ASSERT_EQ(Run(JobKind::MakePatch, original, target, patch).kind, JobOutcome::Kind::Succeeded);
    WriteFile(files + "other.iso", wintest::RandomBytes(1 << 20, 1));
    const std::string output = files + Native(u8"旧 输出.iso");
    // The output exists before the job, so Run treats the overwrite as agreed.
    WriteFile(output, "the old output, which the user agreed to replace");

    const JobOutcome wrong = Run(JobKind::ApplyPatch, files + "other.iso", patch, output);
    ASSERT_EQ(wrong.kind, JobOutcome::Kind::ErrorText);
    // Windows' xdelta3 says it in the same English words as Linux's.
    const std::string line = "xdelta3: target window checksum mismatch: XD3_INVALID_INPUT";
    // The error is the encoder's line alone; the explanation is added only by
    // ExplainEncoderMessage.
    EXPECT_EQ(wrong.errorText, line);
    std::string sentence;
    // Finds the sentence by its key; if no key matched, it stays empty and the expectation below
    // would compare against a bare "\n\n".
    for (const EncoderMessage& message : EncoderMessages())
        if (message.key == "target window checksum mismatch")
            sentence = message.sentence;
    EXPECT_EQ(ExplainEncoderMessage(wrong.errorText), line + "\n\n" + sentence);
    EXPECT_EQ(ReadFile(output), "the old output, which the user agreed to replace");
    EXPECT_TRUE(wintest::TemporaryOutputsIn(files).empty());
}

TEST_F(WindowsEndToEnd, RelativePathsThatLookLikeOptionsAreFiles)
{
    // The current folder is `base`; "./" in front keeps each name a file for the encoder.
    WriteFile(base / "-original.iso", ReadFile(original));
    WriteFile(base / "-target.iso", ReadFile(target));
    // Each name begins with '-', which the encoder would take as an option if the name were passed
    // bare.
    const JobOutcome made = Run(JobKind::MakePatch, "-original.iso", "-target.iso", "-patch.delta");
    EXPECT_EQ(made.kind, JobOutcome::Kind::Succeeded) << made.errorText;
    const JobOutcome applied = Run(JobKind::ApplyPatch, "-original.iso", "-patch.delta", "-rebuilt.iso");
    EXPECT_EQ(applied.kind, JobOutcome::Kind::Succeeded) << applied.errorText;
    EXPECT_EQ(ReadFile(base / "-rebuilt.iso"), ReadFile(target));
    EXPECT_TRUE(wintest::TemporaryOutputsIn(base.path()).empty());
}

TEST_F(WindowsEndToEnd, OutputThatCannotBeCreatedGivesTheEncodersOwnLine)
{
    // What the encoder itself prints when it cannot open its output...
    const std::string missing = files + "missing\\out.delta";
    // A one-line script that runs the encoder directly, with its output in a folder that does not
    // exist; "@" stops cmd.exe echoing the command, and "2>" sends the encoder's complaint to
    // direct.log.
    WriteFile(base / "direct.cmd", "@" + QuotedScriptPath(work + "Xdelta.exe") + " -f -e -s " + QuotedScriptPath(original) +
                                      " " + QuotedScriptPath(target) + " " + QuotedScriptPath(missing) + " 2>" +
                                      QuotedScriptPath(base / "direct.log") + "\r\n");
    ExtractEncoder(work);
    ASSERT_TRUE(platform::RunJobScript(base / "direct.cmd").has_value());
    const std::string encoderLine = platform::ReadFirstLine(base / "direct.log");
    // rfind(..., 0) == 0 means the line starts with this text; the system's reason follows it and
    // varies with the language.
    ASSERT_EQ(encoderLine.rfind("xdelta3: file open failed: write: " + missing + ": ", 0), 0u) << encoderLine;

    // ...is what the job says, although it fails before the encoder runs.
    const JobOutcome job = Run(JobKind::MakePatch, original, target, missing);
    EXPECT_EQ(job.kind, JobOutcome::Kind::ErrorText);
    EXPECT_EQ(job.errorText, encoderLine);
    // The reason is the system's words, in the user's language; it is explained all the same.
    std::string sentence;
    for (const EncoderMessage& message : EncoderMessages())
        if (message.key == "No such file or directory")
            sentence = message.sentence;
    EXPECT_EQ(ExplainEncoderMessage(job.errorText), encoderLine + "\n\n" + sentence);
}

TEST_F(WindowsEndToEnd, ProgressGrowsWhileTheEncoderRuns)
{
    // 16 MiB (16,777,216 bytes), large enough that the encoder runs across several ticks.
    const std::string bytes = wintest::RandomBytes(16 << 20, 7);
    WriteFile(original, bytes);
    WriteFile(target, wintest::ChangedCopy(bytes));
    std::vector<platform::IoTotals> samples;
    std::vector<std::string> texts;
    ProgressFollower follower(PlanFor(JobKind::MakePatch, bytes.size(), bytes.size() + 20),
                              [&](const std::string& text) { texts.push_back(text); });
    const JobOutcome made = Run(JobKind::MakePatch, original, target, files + "big.delta",
                                [&](platform::RunningProcesses& running) {
                                    // Each tick records the totals and feeds the same running
                                    // processes to the follower, which turns them into progress
                                    // texts.
                                    samples.push_back(running.SampleIo());
                                    follower.Follow(running);
                                });
    ASSERT_EQ(made.kind, JobOutcome::Kind::Succeeded) << made.errorText;
    ASSERT_FALSE(samples.empty());
    // Written bytes are checked before the skip below, because under Wine they stay zero
    // throughout.
    for (std::size_t i = 1; i < samples.size(); ++i)
        EXPECT_GE(samples[i].bytesWritten, samples[i - 1].bytesWritten) << "the job's counters never go back";
    // All counters still zero at the last sample means the system keeps none, not that nothing was
    // read.
    if (samples.back() == platform::IoTotals{})
        GTEST_SKIP() << "the system keeps no I/O counters for jobs or processes (Wine does not)";
    int rises = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_GE(samples[i].bytesRead, samples[i - 1].bytesRead) << "the job's counters never go back";
        rises += samples[i].bytesRead > samples[i - 1].bytesRead ? 1 : 0;
    }
    EXPECT_GE(rises, 2) << "samples taken while the encoder read its inputs";
    // Both inputs read whole: at least 2 × 16,777,216 = 33,554,432 bytes.
    EXPECT_GE(samples.back().bytesRead, 2 * bytes.size()) << "both inputs read whole, through the job";
    bool partShown = false;
    for (const std::string& text : texts)
        partShown = partShown || (text.rfind("已完成 ", 0) == 0 && text != "已完成 0%");
    EXPECT_TRUE(partShown) << (texts.empty() ? std::string("no text") : texts.back());
}

TEST_F(WindowsEndToEnd, StopInMidJobLeavesTheOldOutputAndNoTemporaryFile)
{
    // 32 MiB, so the encoder is still running when the stop arrives.
    const std::string bytes = wintest::RandomBytes(32 << 20, 9);
    WriteFile(original, bytes);
    WriteFile(target, wintest::ChangedCopy(bytes));
    const std::string output = files + Native(u8"补丁.delta");
    WriteFile(output, "the old patch");
    bool encoderWasRunning = false;
    const JobOutcome outcome = Run(JobKind::MakePatch, original, target, output, [&](platform::RunningProcesses& running) {
        // Stopped as soon as cmd.exe has started the encoder, long before it is
        // done; ticks before it come from the look at the target's data.
        const auto* job = dynamic_cast<windows::JobProcess*>(&running);
        // Two active processes in the job mean cmd.exe plus the encoder it started; the Stopped()
        // check keeps Stop from being called twice.
        if (job != nullptr && !running.Stopped() && job->ActiveProcesses() >= 2) {
            encoderWasRunning = true;
            running.Stop();
        }
    });
    ASSERT_TRUE(encoderWasRunning);
    EXPECT_EQ(outcome.kind, JobOutcome::Kind::Cancelled) << outcome.errorText;
    // The earlier output is untouched, and the temporary, the work script and every other trace
    // are gone.
    EXPECT_EQ(ReadFile(output), "the old patch");
    EXPECT_TRUE(wintest::TemporaryOutputsIn(files).empty());
    EXPECT_FALSE(wintest::Exists(work + "temp.cmd"));
}

// Halves of 40 MiB swapped: each moves farther than the encoder's default
// window reaches. The job's window, sized to the original, finds them; the
// encoder's usual decode command, with its default window, rebuilds the target.
TEST_F(WindowsEndToEnd, DataMovedBeyondTheDefaultWindowIsFoundAndThePlainDecodeRebuildsIt)
{
    // 40 MiB (41,943,040 bytes) whose halves appear swapped in the target.
    const wintest::SwappedHalves pair = wintest::SwappedHalvesOf(40 << 20, 16);
    WriteFile(original, pair.original);
    WriteFile(target, pair.target);
    const std::string ours = files + "ours.delta";
    const JobOutcome made = Run(JobKind::MakePatch, original, target, ours);
    ASSERT_EQ(made.kind, JobOutcome::Kind::Succeeded) << made.errorText;

    // The best this encoder does: -B the original's size, run directly.
    ExtractEncoder(work);
    const std::string encoder = QuotedScriptPath(work + "Xdelta.exe");
    const std::string best = files + "best.delta";
    const std::string rebuilt = files + "rebuilt.iso";
    // Two script lines: the encoder's best patch, with -B set to the original's size, and a plain
    // decode (-d) of our patch with no window option.
    WriteFile(base / "direct.cmd", "@" + encoder + " -f -e -B " + std::to_string(pair.original.size()) + " -s " +
                                       QuotedScriptPath(original) + " " + QuotedScriptPath(target) + " " +
                                       QuotedScriptPath(best) + "\r\n@" + encoder + " -f -d -s " +
                                       QuotedScriptPath(original) + " " + QuotedScriptPath(ours) + " " +
                                       QuotedScriptPath(rebuilt) + "\r\n");
    ASSERT_TRUE(platform::RunJobScript(base / "direct.cmd").has_value());

    const std::size_t oursSize = ReadFile(ours).size();
    const std::size_t bestSize = ReadFile(best).size();
    // Ours may be at most 10% larger than the encoder's best: for a best of 100,000 bytes, ours
    // may be up to 110,000.
    EXPECT_LE(oursSize, bestSize * 11 / 10) << "ours " << oursSize << ", best " << bestSize;
    EXPECT_LT(oursSize, std::size_t{1} << 20) << "the moved halves were found, not stored again";
    // EXPECT_TRUE on the comparison keeps a failure from printing 40 MiB of bytes.
    EXPECT_TRUE(ReadFile(rebuilt) == pair.target);
}

// The test script makes original.bin, target.bin and linux.delta with Linux's
// own xdelta3, and the same for a pair whose halves swap (moved-*.bin,
// linux-moved.delta, made with a source window) and for random data inserted
// into text (plain-*.bin, linux-plain.delta, made with -S none); afterwards it
// applies windows.delta, windows-moved.delta and windows-plain.delta with it.
TEST_F(WindowsEndToEnd, PatchesCrossWithLinuxBothWays)
{
    // Set only by the cross-platform test script, which also makes the Linux-side files this test
    // reads.
    const char* folder = std::getenv("VANDREL_CROSS_FOLDER");
    if (folder == nullptr)
        GTEST_SKIP() << "VANDREL_CROSS_FOLDER not set (scripts/test.sh sets it)";
    // The trailing backslash lets file names be appended directly.
    const std::string cross = std::string(folder) + "\\";
    const JobOutcome applied =
        Run(JobKind::ApplyPatch, cross + "original.bin", cross + "linux.delta", files + "from-linux.bin");
    EXPECT_EQ(applied.kind, JobOutcome::Kind::Succeeded) << applied.errorText;
    EXPECT_EQ(ReadFile(files + "from-linux.bin"), ReadFile(cross + "target.bin"));

    const JobOutcome made =
        Run(JobKind::MakePatch, cross + "original.bin", cross + "target.bin", cross + "windows.delta");
    EXPECT_EQ(made.kind, JobOutcome::Kind::Succeeded) << made.errorText;

    // The same with halves of 40 MiB swapped, where the patches need a source window.
    const JobOutcome movedApplied = Run(JobKind::ApplyPatch, cross + "moved-original.bin",
                                        cross + "linux-moved.delta", files + "from-linux-moved.bin");
    EXPECT_EQ(movedApplied.kind, JobOutcome::Kind::Succeeded) << movedApplied.errorText;
    EXPECT_TRUE(ReadFile(files + "from-linux-moved.bin") == ReadFile(cross + "moved-target.bin"));
    const JobOutcome movedMade = Run(JobKind::MakePatch, cross + "moved-original.bin", cross + "moved-target.bin",
                                     cross + "windows-moved.delta");
    EXPECT_EQ(movedMade.kind, JobOutcome::Kind::Succeeded) << movedMade.errorText;
    // Under 1 MiB, so the moved halves were found in the source window rather than stored again.
    EXPECT_LT(ReadFile(cross + "windows-moved.delta").size(), std::size_t{1} << 20);

    // Random data inserted into text: Linux's patch was made with -S none, and
    // ours is made so, LZMA gaining nothing on the new data.
    const JobOutcome plainApplied = Run(JobKind::ApplyPatch, cross + "plain-original.bin", cross + "linux-plain.delta",
                                        files + "from-linux-plain.bin");
    EXPECT_EQ(plainApplied.kind, JobOutcome::Kind::Succeeded) << plainApplied.errorText;
    EXPECT_TRUE(ReadFile(files + "from-linux-plain.bin") == ReadFile(cross + "plain-target.bin"));
    const JobOutcome plainMade = Run(JobKind::MakePatch, cross + "plain-original.bin", cross + "plain-target.bin",
                                     cross + "windows-plain.delta");
    EXPECT_EQ(plainMade.kind, JobOutcome::Kind::Succeeded) << plainMade.errorText;
    // The VCDIFF header indicator (RFC 3284, 4.1): its first bit announces a
    // secondary compressor.
    const std::string plain = ReadFile(cross + "windows-plain.delta");
    ASSERT_GT(plain.size(), 4u);
    // Byte 4 follows the three magic bytes and the version byte; bit 0x01 set would announce
    // secondary compression.
    EXPECT_EQ(plain[4] & 0x01, 0) << "no secondary compression";
}

} // namespace
} // namespace vandrel
