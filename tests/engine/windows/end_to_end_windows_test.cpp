// Whole jobs with the built-in Windows encoder, run by cmd.exe from the
// program's own resource, and patches crossing to and from Linux's xdelta3.

#include "engine/embedded_encoder.h"
#include "engine/job.h"
#include "engine/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vandrel {
namespace {

using wintest::Native;
using wintest::ReadFile;
using wintest::WriteFile;

class WindowsEndToEnd : public ::testing::Test {
protected:
    wintest::TempDir temp;
    wintest::TempDir base;
    std::string files = base / (Native(u8"新 文件夹 %PATH% & ^ ! ( )") + "\\");
    std::string work = GetWorkFolder(temp.path());
    std::string original = files + Native(u8"原始 image (1).iso");
    std::string target = files + Native(u8"目标 100% & ^!.iso");
    wintest::ScopedCurrentFolder cwd{base.path()};

    void SetUp() override
    {
        wintest::MakeFolder(files);
        const std::string bytes = wintest::RandomBytes(1 << 20, 2024);
        WriteFile(original, bytes);
        WriteFile(target, wintest::ChangedCopy(bytes));
    }

    JobOutcome Run(JobKind kind, const std::string& source, const std::string& input, const std::string& output)
    {
        DeleteScratchFiles(work, StartCleanUp());
        std::optional<JobOutcome> seen;
        RunPatchJob(JobRequest{kind, source, input, output, false, work, work + "xdelta.exe"},
                    [&](const JobOutcome& outcome) { seen = outcome; });
        EXPECT_TRUE(seen.has_value());
        return seen.value_or(JobOutcome{});
    }
};

TEST_F(WindowsEndToEnd, TheEncoderWrittenIsTheResourceUnchanged)
{
    ExtractEncoder(work);
    const auto bytes = EmbeddedEncoderBytes();
    ASSERT_GT(bytes.size(), 100000u);
    EXPECT_EQ(ReadFile(work + "Xdelta.exe"), std::string(bytes.begin(), bytes.end()));
}

TEST_F(WindowsEndToEnd, MakeThenApplyRebuildsTheTargetByteForByte)
{
    const std::string patch = files + Native(u8"补丁 %x% (2).delta");
    const std::string rebuilt = files + Native(u8"生成 & 文件.iso");
    const JobOutcome made = Run(JobKind::MakePatch, original, target, patch);
    EXPECT_EQ(made.kind, JobOutcome::Kind::Succeeded) << made.errorText;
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
    WriteFile(files + "other.iso", wintest::RandomBytes(1 << 20, 1));
    const JobOutcome wrong = Run(JobKind::ApplyPatch, files + "other.iso", patch, files + "out1.iso");
    EXPECT_EQ(wrong.kind, JobOutcome::Kind::ErrorText);
    EXPECT_NE(wrong.errorText.find("checksum mismatch"), std::string::npos) << wrong.errorText;
    EXPECT_FALSE(wintest::Exists(files + "out1.iso")) << "the encoder removes what it wrote";

    const std::string whole = ReadFile(patch);
    WriteFile(files + "short.delta", whole.substr(0, whole.size() / 2));
    const JobOutcome truncated = Run(JobKind::ApplyPatch, original, files + "short.delta", files + "out2.iso");
    EXPECT_EQ(truncated.kind, JobOutcome::Kind::ErrorText);
    EXPECT_NE(truncated.errorText.find("xdelta3:"), std::string::npos) << truncated.errorText;
}

// The test script makes original.bin, target.bin and linux.delta with Linux's
// own xdelta3, and afterwards applies windows.delta with it.
TEST_F(WindowsEndToEnd, PatchesCrossWithLinuxBothWays)
{
    const char* folder = std::getenv("VANDREL_CROSS_FOLDER");
    if (folder == nullptr)
        GTEST_SKIP() << "VANDREL_CROSS_FOLDER not set (scripts/test.sh sets it)";
    const std::string cross = std::string(folder) + "\\";
    const JobOutcome applied =
        Run(JobKind::ApplyPatch, cross + "original.bin", cross + "linux.delta", files + "from-linux.bin");
    EXPECT_EQ(applied.kind, JobOutcome::Kind::Succeeded) << applied.errorText;
    EXPECT_EQ(ReadFile(files + "from-linux.bin"), ReadFile(cross + "target.bin"));

    const JobOutcome made =
        Run(JobKind::MakePatch, cross + "original.bin", cross + "target.bin", cross + "windows.delta");
    EXPECT_EQ(made.kind, JobOutcome::Kind::Succeeded) << made.errorText;
}

} // namespace
} // namespace vandrel
