// Whole jobs with the real built-in encoder, checked against the stock xdelta3.

#include "engine/job.h"
#include "engine/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class EndToEnd : public ::testing::Test {
protected:
    TempDir temp;
    TempDir files;
    std::string work = GetWorkFolder(temp.path());
    std::string original = files / "old image.iso";
    std::string target = files / "新 image.iso";
    test::ScopedCurrentFolder cwd{files.path()};

    void SetUp() override
    {
        const std::string bytes = test::RandomBytes(1 << 20, 2024);
        WriteFile(original, bytes);
        WriteFile(target, test::ChangedCopy(bytes));
    }

    JobOutcome Run(JobKind kind, const std::string& source, const std::string& input, const std::string& output)
    {
        DeleteScratchFiles(work, StartCleanUp());
        std::optional<JobOutcome> seen;
        RunPatchJob(JobRequest{kind, source, input, output, false, work, work + "Xdelta.exe"},
                    [&](const JobOutcome& outcome) { seen = outcome; });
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
    EXPECT_LT(ReadFile(patch).size(), 64u * 1024) << "a small difference gives a small patch";
    EXPECT_EQ(Run(JobKind::ApplyPatch, original, patch, rebuilt).kind, JobOutcome::Kind::Succeeded);

    EXPECT_EQ(ReadFile(rebuilt), targetBytes);
    EXPECT_EQ(ReadFile(original), originalBytes);
    EXPECT_EQ(ReadFile(target), targetBytes);
}

TEST_F(EndToEnd, PatchesTravelBothWaysWithTheStockEncoder)
{
    const std::string ours = files / "ours.delta";
    const std::string theirs = files / "theirs.delta";
    ASSERT_EQ(Run(JobKind::MakePatch, original, target, ours).kind, JobOutcome::Kind::Succeeded);
    EXPECT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-d", "-s", original, ours, files / "by-stock.iso"}), 0);
    EXPECT_EQ(ReadFile(files / "by-stock.iso"), ReadFile(target));

    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-s", original, target, theirs}), 0);
    EXPECT_EQ(Run(JobKind::ApplyPatch, original, theirs, files / "by-us.iso").kind, JobOutcome::Kind::Succeeded);
    EXPECT_EQ(ReadFile(files / "by-us.iso"), ReadFile(target));
}

TEST_F(EndToEnd, WrongOriginalIsTheEncodersChecksumComplaint)
{
    const std::string patch = files / "p.delta";
    ASSERT_EQ(Run(JobKind::MakePatch, original, target, patch).kind, JobOutcome::Kind::Succeeded);
    WriteFile(files / "other.iso", test::RandomBytes(1 << 20, 1));
    const JobOutcome outcome = Run(JobKind::ApplyPatch, files / "other.iso", patch, files / "out.iso");
    EXPECT_EQ(outcome.kind, JobOutcome::Kind::ErrorText);
    EXPECT_NE(outcome.errorText.find("checksum mismatch"), std::string::npos) << outcome.errorText;
}

} // namespace
} // namespace vandrel
