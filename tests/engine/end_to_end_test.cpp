// Whole jobs with the real built-in encoder, checked against the stock xdelta3.

#include "engine/job.h"
#include "engine/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Members are built in declaration order. temp and files must therefore exist before work,
// original and target take their paths from them.
class EndToEnd : public ::testing::Test {
protected:
    TempDir temp;
    TempDir files;
    std::string work = GetWorkFolder(temp.path());
    // The blank and the non-ASCII characters in these names check that paths reach the encoder
    // unaltered.
    std::string original = files / "old image.iso";
    std::string target = files / "新 image.iso";
    test::ScopedCurrentFolder cwd{files.path()};

    void SetUp() override
    {
        // One MiB of random bytes from seed 2024 is the original, and a changed copy of it is the
        // target. A correct patch between them should therefore be small.
        const std::string bytes = test::RandomBytes(1 << 20, 2024);
        WriteFile(original, bytes);
        WriteFile(target, test::ChangedCopy(bytes));
    }

    // Runs one job and returns its outcome. Scratch files in the work folder are cleared first, so
    // a second job in the same test starts as the first did. The encoder's path is the work folder
    // plus "Xdelta.exe".
    JobOutcome Run(JobKind kind, const std::string& source, const std::string& input, const std::string& output)
    {
        DeleteScratchFiles(work, StartCleanUp());
        std::optional<JobOutcome> seen;
        RunPatchJob(JobRequest{kind, source, input, output, false, work, work + "Xdelta.exe"},
                    [&](const JobOutcome& outcome) { seen = outcome; });
        // The outcome arrives through the callback. If none arrived, the test fails here, and
        // value_or hands back a default outcome instead of throwing.
        EXPECT_TRUE(seen.has_value());
        return seen.value_or(JobOutcome{});
    }
};

TEST_F(EndToEnd, MakeThenApplyRebuildsTheTargetAndLeavesTheInputsAlone)
{
    const std::string originalBytes = ReadFile(original);
    const std::string targetBytes = ReadFile(target);
    const std::string patch = files / "new-old.delta";
    const std::string rebuilt = files / "rebuilt.iso";

    EXPECT_EQ(Run(JobKind::MakePatch, original, target, patch).kind, JobOutcome::Kind::Succeeded);
    // A 1 MiB pair with a small change must give a patch under 64 KiB.
    EXPECT_LT(ReadFile(patch).size(), 64u * 1024) << "a small difference gives a small patch";
    EXPECT_EQ(Run(JobKind::ApplyPatch, original, patch, rebuilt).kind, JobOutcome::Kind::Succeeded);

    EXPECT_EQ(ReadFile(rebuilt), targetBytes);
    // Both inputs are read again after the jobs, which checks that neither was opened for writing.
    EXPECT_EQ(ReadFile(original), originalBytes);
    EXPECT_EQ(ReadFile(target), targetBytes);
}

TEST_F(EndToEnd, PatchesTravelBothWaysWithTheStockEncoder)
{
    const std::string ours = files / "ours.delta";
    const std::string theirs = files / "theirs.delta";
    ASSERT_EQ(Run(JobKind::MakePatch, original, target, ours).kind, JobOutcome::Kind::Succeeded);
    // The stock program decodes our patch: -d decodes, -s names the source, and -f lets it
    // overwrite.
    EXPECT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-d", "-s", original, ours, files / "by-stock.iso"}), 0);
    EXPECT_EQ(ReadFile(files / "by-stock.iso"), ReadFile(target));

    // The reverse direction: the stock program encodes, and our job applies the result.
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-s", original, target, theirs}), 0);
    EXPECT_EQ(Run(JobKind::ApplyPatch, original, theirs, files / "by-us.iso").kind, JobOutcome::Kind::Succeeded);
    EXPECT_EQ(ReadFile(files / "by-us.iso"), ReadFile(target));
}

TEST_F(EndToEnd, WrongOriginalIsTheEncodersChecksumComplaint)
{
    const std::string patch = files / "p.delta";
    ASSERT_EQ(Run(JobKind::MakePatch, original, target, patch).kind, JobOutcome::Kind::Succeeded);
    // Seed 1 gives a different original of the same size, so the patch is applied against the
    // wrong data.
    WriteFile(files / "other.iso", test::RandomBytes(1 << 20, 1));
    const JobOutcome outcome = Run(JobKind::ApplyPatch, files / "other.iso", patch, files / "out.iso");
    EXPECT_EQ(outcome.kind, JobOutcome::Kind::ErrorText);
    // The job surfaces the encoder's own complaint as error text rather than reporting success.
    EXPECT_NE(outcome.errorText.find("checksum mismatch"), std::string::npos) << outcome.errorText;
}

// Halves of 40 MiB swapped: each moves farther than the encoder's default
// 64 MiB window reaches (about half of it), so only a window sized to the
// original finds them.
TEST_F(EndToEnd, DataMovedBeyondTheDefaultWindowIsFoundAndTheStockDecoderRebuildsIt)
{
    // 40 MiB with the halves swapped, from seed 16. Each half moves 20 MiB.
    const test::SwappedHalves pair = test::SwappedHalvesOf(40 << 20, 16);
    WriteFile(original, pair.original);
    WriteFile(target, pair.target);
    const std::string ours = files / "ours.delta";
    const std::string best = files / "best.delta";

    const JobOutcome made = Run(JobKind::MakePatch, original, target, ours);
    ASSERT_EQ(made.kind, JobOutcome::Kind::Succeeded) << made.errorText;
    // -B sets the stock encoder's source window to the whole original, which gives the reference
    // size a window that reaches everything.
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-B", std::to_string(pair.original.size()), "-s",
                                                     original, target, best}),
              0);
    const std::size_t oursSize = ReadFile(ours).size();
    const std::size_t bestSize = ReadFile(best).size();
    // Ours may exceed the reference by at most a tenth, using integer division. For example, a
    // 100000-byte reference allows up to 110000 bytes.
    EXPECT_LE(oursSize, bestSize * 11 / 10) << "ours " << oursSize << ", best " << bestSize;
    // Storing either half literally would take 20 MiB, so staying under 1 MiB shows the copies
    // were found.
    EXPECT_LT(oursSize, std::size_t{1} << 20) << "the moved halves were found, not stored again";

    // Plain VCDIFF: the stock decoder's usual command, with its default window.
    EXPECT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-d", "-s", original, ours, files / "by-stock.iso"}), 0);
    // EXPECT_TRUE on == is used instead of EXPECT_EQ, so a failure does not print 40 MiB of bytes.
    EXPECT_TRUE(ReadFile(files / "by-stock.iso") == pair.target);
}

// Before it passes a larger window the job looks at where the target keeps
// the original's data; stopping that look ends the job as cancelled, with
// nothing written and the encoder never started.
TEST_F(EndToEnd, StopWhileTheJobLooksAtTheDataCancelsItAndLeavesNothing)
{
    // 72 MiB of distinct bytes, from seed 21. tenth is 75497472 / 10 = 7549747 bytes.
    const std::string bytes = test::DistinctBytes(72 << 20, 21);
    const std::size_t tenth = bytes.size() / 10;
    WriteFile(original, bytes);
    // The target moves the second tenth to the end: bytes [0, t) + [2t, end) + [t, 2t). It keeps
    // the original's length.
    WriteFile(target, bytes.substr(0, tenth) + bytes.substr(2 * tenth) + bytes.substr(tenth, tenth));
    // XDELTA is unset while this test runs.
    const test::ScopedEnv noXdelta("XDELTA", std::nullopt);
    std::optional<JobOutcome> seen;
    int ticks = 0;
    RunPatchJob(JobRequest{JobKind::MakePatch, original, target, files / "p.delta", false, work, work + "Xdelta.exe"},
                [&](const JobOutcome& outcome) { seen = outcome; },
                [&](platform::RunningProcesses& running) {
                    ++ticks;
                    running.Stop();
                });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->kind, JobOutcome::Kind::Cancelled);
    // Exactly one tick shows that nothing more ran after the stop.
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(test::Exists(work + "Xdelta.exe")) << "the encoder was never written out, let alone started";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(files.path()))
        left.push_back(entry.path().filename().string());
    // No patch file and no other leftovers appear beside the two inputs.
    EXPECT_EQ(left.size(), 2u) << "only the two inputs";
}

// Compressed inputs: a `gzip` first on PATH that records each start, so that
// any decompressor the encoder started would leave its marker.
class CompressedFiles : public EndToEnd {
protected:
    // A folder for the fake gzip. marker is the file that the fake gzip appends to on each start.
    TempDir bin;
    std::string marker = bin / "gzip-ran";
    std::string originalGz = original + ".gz";
    std::string targetGz = target + ".gz";
    // Empty until RecordingGzipFirstOnPath is called, so PATH is changed only in tests that ask
    // for it.
    std::optional<test::ScopedEnv> path;

    void SetUp() override
    {
        EndToEnd::SetUp();
        // The real gzip writes each input's .gz beside it: -9 is the best level, -k keeps the
        // input, and -f overwrites.
        for (const std::string& file : {original, target})
            ASSERT_EQ(test::RunProgram("/bin/gzip", {"-9", "-k", "-f", file}), 0);
        // The fake appends its arguments to the marker and exits 1. Any start therefore leaves a
        // trace and fails.
        WriteFile(bin / "gzip", "#!/bin/sh\necho \"$*\" >>'" + marker + "'\nexit 1\n");
        ::chmod((bin / "gzip").c_str(), 0755);
    }

    // Puts the fake's folder ahead of the existing PATH, so a lookup of gzip finds the fake first.
    void RecordingGzipFirstOnPath() { path.emplace("PATH", bin.path() + ":" + std::getenv("PATH")); }
    // True once the marker file exists, meaning the fake was started at least once.
    bool GzipRan() const { return ::access(marker.c_str(), F_OK) == 0; }
};

TEST_F(CompressedFiles, AreDeltaCodedByteForByteWithoutNoticeAndCrossWithTheStockEncoder)
{
    RecordingGzipFirstOnPath();
    const std::string patch = files / "gz.delta";
    // The .gz files are passed as they are, so the patch codes their compressed bytes directly.
    const JobOutcome made = Run(JobKind::MakePatch, originalGz, targetGz, patch);
    EXPECT_EQ(made.kind, JobOutcome::Kind::Succeeded) << "error text: " << made.errorText;
    EXPECT_EQ(Run(JobKind::ApplyPatch, originalGz, patch, files / "rebuilt.gz").kind, JobOutcome::Kind::Succeeded);
    EXPECT_EQ(ReadFile(files / "rebuilt.gz"), ReadFile(targetGz)) << "the gzip -9 target comes back byte for byte";
    // On failure, the marker's contents show the arguments each start received.
    EXPECT_FALSE(GzipRan()) << ReadFile(marker);

    // The stock encoder without its own decompression (-D -R) reads and writes the same patches.
    EXPECT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-D", "-R", "-d", "-s", originalGz, patch, files / "by-stock.gz"}), 0);
    EXPECT_EQ(ReadFile(files / "by-stock.gz"), ReadFile(targetGz));
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-D", "-R", "-e", "-s", originalGz, targetGz, files / "theirs.delta"}), 0);
    EXPECT_EQ(Run(JobKind::ApplyPatch, originalGz, files / "theirs.delta", files / "by-us.gz").kind, JobOutcome::Kind::Succeeded);
    EXPECT_EQ(ReadFile(files / "by-us.gz"), ReadFile(targetGz));
    EXPECT_FALSE(GzipRan());

    // The recording gzip is the one an encoder with external compression would start.
    test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-s", originalGz, targetGz, files / "stock-default.delta"});
    // This proves the fake is reachable on PATH. The earlier false results therefore mean no start
    // happened, not that the lookup missed.
    EXPECT_TRUE(GzipRan()) << "the stock encoder found the recording gzip";
}

TEST_F(CompressedFiles, APatchWhoseHeaderClaimsGzipStartsNoProgram)
{
    // The stock encoder decompresses .gz inputs and marks the patch for recompression ("G").
    const std::string patch = files / "claims-gzip.delta";
    // With default options, the stock encoder treats the .gz inputs as compressed.
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-s", originalGz, targetGz, patch}), 0);
    ASSERT_NE(ReadFile(patch).find("/G/"), std::string::npos) << "the header claims external compression";
    RecordingGzipFirstOnPath();

    // Against the plain original the patch decodes to the plain target; it is not recompressed.
    const JobOutcome outcome = Run(JobKind::ApplyPatch, original, patch, files / "out.gz");
    // The job ends with error text, not success, and it starts no gzip.
    EXPECT_EQ(outcome.kind, JobOutcome::Kind::ErrorText);
    // The text is the encoder's warning, passed through word for word.
    EXPECT_EQ(outcome.errorText, "xdelta3: warning: external support not compiled: original input was compressed: gzip");
    EXPECT_FALSE(GzipRan()) << ReadFile(marker);
}

} // namespace
} // namespace vandrel
