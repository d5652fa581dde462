// Jobs through the system's cmd.exe, with a stand-in encoder whose message and
// status the test chooses.

#include "engine/platform/errors.h"
#include "engine/job/run_patch_job.h"
#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/job_process.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace vandrel {
namespace {

using wintest::Exists;
using wintest::Native;
using wintest::ReadFile;
using wintest::ScopedEnv;
using wintest::TempDir;
using wintest::WriteFile;
using Kind = JobOutcome::Kind;

// Files in a folder whose name holds what a script could trip over. An
// "Xdelta.exe" in the current folder: ExtractEncoder writes nothing, and the
// job runs the stand-in named in the request.
struct JobScene {
    TempDir temp;
    TempDir base;
    // The folder name mixes spaces, non-ASCII text, %PATH%, &, ^, ! and parentheses, all of which
    // cmd.exe treats specially in a script. The trailing backslash lets file names be appended
    // directly.
    std::string files = base / (Native(u8"新 文件夹 %PATH% & ^ ! ( )") + "\\");
    // The scratch files temp.cmd, error.log and event.log are checked for in this work folder.
    std::string work = GetWorkFolder(temp.path());
    // Members are destroyed in reverse order, so the current folder is restored before base and
    // temp are removed.
    wintest::ScopedCurrentFolder cwd{base.path()};

    JobScene()
    {
        wintest::MakeFolder(files);
        // The content is no program. If this file were ever executed instead of the encoder in the
        // request, the job could not succeed.
        WriteFile(base / "Xdelta.exe", "not run");
    }
    // Field order is kind, source, input, output, overwrite, work folder, encoder. The source and
    // output names go through Native, and all three paths lie inside files.
    JobRequest Request(bool overwrite = false) const
    {
        return JobRequest{JobKind::MakePatch, files + Native(u8"原始 a&b.iso"), files + "new %OS% ^x!.iso",
                          files + Native(u8"补丁 (1).delta"), overwrite, work, wintest::FakeEncoder()};
    }
};

// stderrText and exitStatus reach the fake encoder through FAKE_ENCODER_STDERR and
// FAKE_ENCODER_STATUS. expected is compared whole, both kind and errorText.
struct OutcomeCase {
    const char* name;
    std::optional<std::string> stderrText;
    std::string exitStatus;
    JobOutcome expected;
};

// Lets gtest print only the case name when a parameter is shown, rather than the struct's bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out)
{
    *out << c.name;
}

class WindowsJobOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

// During the callback, error.log and event.log exist exactly when the outcome is ErrorText. After
// RunPatchJob returns, every scratch file is gone.
TEST_P(WindowsJobOutcomes, ReportedOnceWithTheScratchFilesInTheirState)
{
    const OutcomeCase& c = GetParam();
    JobScene scene;
    ScopedEnv text("FAKE_ENCODER_STDERR", c.stderrText);
    ScopedEnv status("FAKE_ENCODER_STATUS", c.exitStatus);
    int reports = 0;
    RunPatchJob(scene.Request(), [&](const JobOutcome& outcome) {
        ++reports;
        EXPECT_EQ(outcome, c.expected) << outcome.errorText;
        const bool errorText = outcome.kind == Kind::ErrorText;
        EXPECT_EQ(Exists(scene.work + "error.log"), errorText);
        EXPECT_EQ(Exists(scene.work + "event.log"), errorText);
    });
    // The callback must run exactly once, whichever outcome the encoder produces.
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(Exists(scene.work + "temp.cmd")) << "the script deletes itself";
    EXPECT_FALSE(Exists(scene.work + "error.log"));
    EXPECT_FALSE(Exists(scene.work + "event.log"));
}

// The cases show the rule. A non-empty first stderr line wins over the status, and only that line
// is reported, without its CR LF and at full length (300 'L's). Otherwise status 0 gives Succeeded
// and any other status gives Failed, 255 included. An empty first line counts as no message, even
// when later lines follow.
INSTANTIATE_TEST_SUITE_P(
    FakeEncoder, WindowsJobOutcomes,
    ::testing::Values(
        OutcomeCase{"SilentSuccess", std::nullopt, "0", {Kind::Succeeded, {}}},
        OutcomeCase{"SilentFailure", std::nullopt, "1", {Kind::Failed, {}}},
        OutcomeCase{"WarningThenSuccess", "xdelta3: warning: something\nmore\n", "0",
                    {Kind::ErrorText, "xdelta3: warning: something"}},
        OutcomeCase{"MessageAndFailure", "xdelta3: target window checksum mismatch: XD3_INVALID_INPUT\r\n", "1",
                    {Kind::ErrorText, "xdelta3: target window checksum mismatch: XD3_INVALID_INPUT"}},
        OutcomeCase{"EmptyFirstLineThenText", "\nsecond line only\n", "0", {Kind::Succeeded, {}}},
        OutcomeCase{"LongFirstLine", std::string(300, 'L') + "\n", "1", {Kind::ErrorText, std::string(300, 'L')}},
        OutcomeCase{"HighStatus", std::nullopt, "255", {Kind::Failed, {}}}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST(WindowsJob, PathsReachTheEncoderUnchangedAndTheScriptHoldsExactlyItsBytes)
{
    JobScene scene;
    // The fake encoder records its argv into this file, each argument followed by a NUL.
    ScopedEnv args("FAKE_ENCODER_ARGS_FILE", scene.base / "args");
    const JobRequest request = scene.Request();

    std::optional<std::string> seenScript;
    std::vector<std::string> temporaryOutputs;
    // Only the first tick is inspected, while cmd.exe is still running the script.
    int ticks = 0;
    RunPatchJob(
        request, [&](const JobOutcome& outcome) { EXPECT_EQ(outcome.kind, Kind::Succeeded) << outcome.errorText; },
        [&](platform::RunningProcesses&) {
            // cmd.exe reads the script from the work folder while the job waits.
            if (ticks++ == 0 && Exists(scene.work + "temp.cmd")) {
                seenScript = ReadFile(scene.work + "temp.cmd");
                // The temporary outputs are listed while the job runs, because they are gone once
                // it finishes.
                temporaryOutputs = wintest::TemporaryOutputsIn(scene.files);
            }
        });
    ASSERT_TRUE(seenScript.has_value()) << "the script was still there at the first tick";
    // The encoder writes into the temporary output beside the output, which
    // it gets as its standard output and never by a name.
    ASSERT_EQ(temporaryOutputs.size(), 1u);
    // The temporary's name starts with the output's full name plus ".vandrel-".
    EXPECT_EQ(temporaryOutputs[0].rfind(Native(u8"补丁 (1).delta.vandrel-"), 0), 0u) << temporaryOutputs[0];
    // The script never names the temporary, which matches it being the encoder's standard output.
    EXPECT_EQ(seenScript->find(temporaryOutputs[0]), std::string::npos);
    JobRequest scripted = request;
    // With outputPath cleared, JobScriptText should give the same text the job wrote. The script's
    // text therefore does not depend on the output's name.
    scripted.outputPath.clear();
    const std::string expectedScript = JobScriptText(scripted);
    // The %PATH% in the folder name must appear doubled, so cmd.exe does not expand it.
    ASSERT_NE(expectedScript.find("%%PATH%%"), std::string::npos);
    // The bytes on disk are the engine's ANSI text converted to the OEM code page.
    EXPECT_EQ(*seenScript, windows::OemFromAnsi(expectedScript).value());
    // When both code pages are 936, the conversion leaves every byte as it is.
    if (GetACP() == 936 && GetOEMCP() == 936) {
        EXPECT_EQ(*seenScript, expectedScript) << "on a Chinese system the script's bytes are the engine's bytes";
    }

    // The expected argv[1..] is -f -e -c -s, then source, then input, each ended by a NUL. No
    // output argument is passed.
    std::string argv;
    for (const std::string& argument : {std::string("-f"), std::string("-e"), std::string("-c"), std::string("-s"),
                                        request.sourcePath, request.inputPath})
        argv += argument + '\0';
    const std::string recorded = ReadFile(scene.base / "args");
    // argv[0] comes first and must not be empty, so its NUL is not at index 0.
    ASSERT_GT(recorded.find('\0'), 0u);
    EXPECT_EQ(recorded.substr(recorded.find('\0') + 1), argv) << "argv[1..] as the encoder saw them";
    // After success, the temporary has been renamed to the output, so no temporary remains.
    EXPECT_TRUE(Exists(request.outputPath)) << "the finished file took the output's name";
    EXPECT_TRUE(wintest::TemporaryOutputsIn(scene.files).empty());
}

TEST(WindowsJob, StopFromTheTickEndsInterpreterAndEncoderAndKeepsTheOldOutput)
{
    JobScene scene;
    // Overwrite is true because the output already exists with old content.
    const JobRequest request = scene.Request(true);
    WriteFile(request.outputPath, "the old output");
    // A 2500 ms sleep keeps the encoder running long enough for the stop to land while it works.
    ScopedEnv sleep("FAKE_ENCODER_SLEEP_MS", "2500");
    ScopedEnv args("FAKE_ENCODER_ARGS_FILE", scene.base / "args");
    std::vector<JobOutcome> outcomes;
    bool encoderWasRunning = false;
    bool stopped = false;
    RunPatchJob(
        request, [&](const JobOutcome& outcome) { outcomes.push_back(outcome); },
        [&](platform::RunningProcesses& running) {
            // Stopped once cmd.exe has started the encoder: two processes in the job.
            // Ticks before it come from the look at the target's data.
            const auto* job = dynamic_cast<windows::JobProcess*>(&running);
            // Ticks from any RunningProcesses that is not a JobProcess are skipped.
            if (job == nullptr)
                return;
            // At two or more active processes, cmd.exe has started its child. The !Stopped() check
            // makes Stop run only once.
            if (!running.Stopped() && job->ActiveProcesses() >= 2) {
                encoderWasRunning = true;
                running.Stop();
            }
            // Records the state seen at the last tick.
            stopped = running.Stopped();
        });
    ASSERT_TRUE(encoderWasRunning);
    EXPECT_TRUE(stopped);
    ASSERT_EQ(outcomes.size(), 1u) << "reported once";
    EXPECT_EQ(outcomes[0].kind, Kind::Cancelled);
    EXPECT_EQ(ReadFile(request.outputPath), "the old output");
    EXPECT_TRUE(wintest::TemporaryOutputsIn(scene.files).empty());
    for (const char* name : {"temp.cmd", "error.log", "event.log"})
        EXPECT_FALSE(Exists(scene.work + name)) << name;
    // Waiting 3000 ms outlasts the encoder's 2500 ms sleep, so an encoder left running would have
    // recorded its arguments by now.
    Sleep(3000);
    EXPECT_FALSE(Exists(scene.base / "args")) << "the encoder was stopped with the interpreter";
}

TEST(WindowsJob, EncoderThatCannotBeStartedGivesTheInterpretersComplaint)
{
    JobScene scene;
    JobRequest request = scene.Request();
    // This path lies inside a folder that does not exist, so cmd.exe cannot start it.
    request.encoderPath = scene.files + "missing\\Xdelta.exe";
    std::optional<JobOutcome> seen;
    RunPatchJob(request, [&](const JobOutcome& outcome) { seen = outcome; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, Kind::ErrorText);
    EXPECT_FALSE(seen->errorText.empty());
    EXPECT_FALSE(Exists(request.outputPath)) << "nothing ran, so nothing was written";
}

TEST(WindowsJob, PathTheCodePagesCannotCarryIsRefusedBeforeAnythingIsWritten)
{
    JobScene scene;
    JobRequest request = scene.Request();
    // Neither code page 936 nor 1252 has Hangul.
    request.outputPath = scene.files + windows::AnsiFromUserText(L"out\uD55C & calc.delta");
    // The refusal comes as an exception before the callback, so no outcome is reported.
    EXPECT_THROW(RunPatchJob(request, [](const JobOutcome&) { ADD_FAILURE() << "reported"; }), PlatformError);
    // No script was written.
    EXPECT_FALSE(Exists(scene.work + "temp.cmd"));
}

TEST(WindowsProcess, ArgumentsCrossTheCommandLineUnchanged)
{
    TempDir dir;
    ScopedEnv args("FAKE_ENCODER_ARGS_FILE", dir / "args");
    // The arguments cover the edge cases of command-line quoting: spaces, an empty argument, an
    // inner quote, trailing backslashes (also before a space), backslashes before a quote, and cmd
    // metacharacters with non-ASCII text.
    const std::vector<std::string> arguments = {"plain", "two words", "", "quote \" inside", "tail\\",
                                                "tail space\\", "a\\\\\"b", Native(u8"中文 %x% ^ & !")};
    // RunHidden returns the program's exit status, which is 0 here.
    ASSERT_EQ(platform::RunHidden(wintest::FakeEncoder(), arguments), 0);
    std::string expected;
    for (const std::string& argument : arguments)
        expected += argument + '\0';
    const std::string recorded = ReadFile(dir / "args");
    EXPECT_EQ(recorded.substr(recorded.find('\0') + 1), expected);
}

TEST(WindowsProcess, NothingStartedGivesZeroAndTheTickRunsWhileWaiting)
{
    // A program that cannot start gives 0, the same value a successful run gives.
    EXPECT_EQ(ExecAndWait("C:\\no\\such\\program.exe", kShowHidden), 0u);

    ScopedEnv sleep("FAKE_ENCODER_SLEEP_MS", "300");
    ScopedEnv status("FAKE_ENCODER_STATUS", "7");
    int ticks = 0;
    EXPECT_EQ(ExecAndWait(wintest::FakeEncoder(), kShowHidden, [&](platform::RunningProcesses&) { ++ticks; }), 7u);
    // A 300 ms run yields at least 5 ticks, so the waiting loop ticks about every 60 ms or faster.
    EXPECT_GE(ticks, 5);
}

TEST(WindowsProcess, TerminatingTheJobStopsTheEncoderTheInterpreterStarted)
{
    TempDir dir;
    // The script runs the encoder and then writes done.log. A missing done.log shows that cmd.exe
    // never went on past the encoder.
    WriteFile(dir / "job.cmd", "@echo off\r\n\"" + wintest::FakeEncoder() + "\"\r\necho done >\"" + dir.path() +
                                   "done.log\"\r\n");
    ScopedEnv sleep("FAKE_ENCODER_SLEEP_MS", "3000");
    ScopedEnv args("FAKE_ENCODER_ARGS_FILE", dir / "args");
    const std::wstring cmd = windows::SystemCommandInterpreter();
    windows::JobProcess job;
    // /d skips AutoRun commands. /s with the outer quotes makes cmd.exe strip only that outer
    // pair, so the quoted script path stays intact.
    ASSERT_TRUE(job.Start(cmd, L"\"" + cmd + L"\" /d /s /c \"\"" + windows::WideFromAnsi(dir / "job.cmd") + L"\"\""));
    // 800 ms falls well inside the encoder's 3000 ms sleep, so both processes are alive when the
    // job is terminated.
    Sleep(800);
    job.Terminate(1);
    // Wait returns the code that was given to Terminate.
    EXPECT_EQ(job.Wait({}), 1);
    // 3500 ms outlasts the 3000 ms sleep, so an encoder that survived would have written its
    // arguments.
    Sleep(3500);
    EXPECT_FALSE(Exists(dir / "args")) << "the encoder was stopped with the job";
    EXPECT_FALSE(Exists(dir / "done.log"));
}

TEST(WindowsProcess, StopEndsARunningJobOnlyAndGivesItsOwnExitCode)
{
    ScopedEnv status("FAKE_ENCODER_STATUS", "3");
    const std::wstring program = windows::WideFromAnsi(wintest::FakeEncoder());
    {
        windows::JobProcess finished;
        ASSERT_TRUE(finished.Start(program, windows::QuotedArgument(program)));
        EXPECT_EQ(finished.Wait({}), 3);
        // Stop after the job has ended does nothing, and Stopped stays false.
        finished.Stop();
        EXPECT_FALSE(finished.Stopped()) << "a job that ended by itself keeps its outcome";
    }
    ScopedEnv sleep("FAKE_ENCODER_SLEEP_MS", "3000");
    windows::JobProcess running;
    ASSERT_TRUE(running.Start(program, windows::QuotedArgument(program)));
    running.Stop();
    EXPECT_TRUE(running.Stopped());
    // A job stopped while running reports kStoppedExitCode rather than the program's status of 3.
    EXPECT_EQ(running.Wait({}), static_cast<int>(windows::JobProcess::kStoppedExitCode));
    // No process of the job is left running.
    EXPECT_EQ(running.ActiveProcesses(), 0u);
}

TEST(WindowsProcess, CommandInterpreterComesFromTheSystemFolder)
{
    wchar_t system[MAX_PATH];
    // GetSystemDirectoryW returns the length without the terminator. The expected path is that
    // folder plus \cmd.exe.
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(windows::SystemCommandInterpreter(), std::wstring(system, length) + L"\\cmd.exe");
}

} // namespace
} // namespace vandrel
