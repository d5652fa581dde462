// Running one job and judging its outcome, and the runner of its hidden processes.

#include "engine/platform/errors.h"
#include "engine/job/run_patch_job.h"
#include "engine/platform/platform.h"
#include "engine/tuning/source_window.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vandrel {
namespace {

using test::Exists;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Builds a request whose three paths are fixed names in `files`. For an overwrite, the stamp of
// out.delta is taken now, before the job runs, so the job replaces the file in exactly the state
// the user agreed to. Any change made to it later no longer matches that stamp.
JobRequest Request(JobKind kind, const TempDir& files, const std::string& work, bool overwrite = false)
{
    // An overwrite replaces the output as it is now, as the command's question does.
    JobRequest request{kind, files / "old.bin", files / "new.bin", files / "out.delta", overwrite, work,
                       test::kFakeEncoder};
    if (overwrite)
        request.replacing = platform::StampOfFile(files / "out.delta");
    return request;
}

// Each row: what the fake encoder prints and how it ends, and what the job reports.
struct OutcomeCase {
    // Shown in the test's name and trace; spaces are removed before gtest uses it as a parameter
    // name.
    const char* name;
    // std::nullopt here and in the next two fields gives the fake encoder no value for that
    // variable.
    std::optional<std::string> stderrText;
    std::optional<std::string> exitStatus;
    std::optional<std::string> signal;
    // Compared whole with the reported outcome, so the kind and the error text must both match.
    JobOutcome expected;
};

// gtest prints a failing parameter with this instead of its raw bytes, so a failure names the row.
void PrintTo(const OutcomeCase& c, std::ostream* out)
{
    *out << c.name;
}

class JobOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

// The callback runs exactly once. While it runs, the outcome files are present only when an error
// text is shown. After the job returns, the script and both logs are always gone. The written
// encoder is the only file that stays, and only after an error text.
TEST_P(JobOutcomes, ReportedExactlyOnceWithTheScratchFilesInTheirState)
{
    const OutcomeCase& c = GetParam();
    TempDir temp;
    TempDir files;
    // File names are appended to this string directly, so it ends with a separator.
    const std::string work = GetWorkFolder(temp.path());
    ScopedEnv text("FAKE_ENCODER_STDERR", c.stderrText);
    ScopedEnv status("FAKE_ENCODER_STATUS", c.exitStatus);
    ScopedEnv signal("FAKE_ENCODER_SIGNAL", c.signal);
    test::ScopedCurrentFolder cwd(files.path());  // no Xdelta.exe here: the built-in one is written

    // Counts every call, so both a missing report and a second one fail the check below.
    int reports = 0;
    RunPatchJob(Request(JobKind::MakePatch, files, work), [&](const JobOutcome& outcome) {
        ++reports;
        EXPECT_EQ(outcome, c.expected);
        // The expected state of the three files inside the callback depends only on this kind.
        const bool errorText = outcome.kind == JobOutcome::Kind::ErrorText;
        // The outcome files are still there while an error text is shown, gone before a verdict.
        EXPECT_EQ(Exists(work + "error.log"), errorText);
        EXPECT_EQ(Exists(work + "event.log"), errorText);
        EXPECT_EQ(Exists(work + "Xdelta.exe"), errorText);
    });

    // Checked after RunPatchJob returns, so a report that never came shows up here as zero.
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(Exists(work + "temp.cmd")) << "the script deletes itself";
    EXPECT_FALSE(Exists(work + "error.log"));
    EXPECT_FALSE(Exists(work + "event.log"));
    EXPECT_EQ(Exists(work + "Xdelta.exe"), c.expected.kind == JobOutcome::Kind::ErrorText)
        << "after an error text the written encoder stays until the next start clean-up";
}

using Kind = JobOutcome::Kind;
// Traced rows. WarningThenSuccess exits 0 yet becomes ErrorText, because only the first stderr
// line counts. MessageAndFailure loses its trailing \r\n. EmptyFirstLineThenText succeeds: the
// first line is empty and the second is never read. LongFirstLine keeps all 300 characters.
// KilledBySignal asks for status 0 but signal 9 still gives Failed. HighStatus 255 gives Failed.
INSTANTIATE_TEST_SUITE_P(
    FakeEncoder, JobOutcomes,
    ::testing::Values(
        OutcomeCase{"Silent success", std::nullopt, "0", std::nullopt, {Kind::Succeeded, {}}},
        OutcomeCase{"SilentFailure", std::nullopt, "1", std::nullopt, {Kind::Failed, {}}},
        OutcomeCase{"WarningThenSuccess", "xdelta3: warning: something\nmore\n", "0", std::nullopt,
                    {Kind::ErrorText, "xdelta3: warning: something"}},
        OutcomeCase{"MessageAndFailure", "xdelta3: target window checksum mismatch: XD3_INVALID_INPUT\r\n", "1",
                    std::nullopt, {Kind::ErrorText, "xdelta3: target window checksum mismatch: XD3_INVALID_INPUT"}},
        OutcomeCase{"EmptyFirstLineThenText", "\nsecond line only\n", "0", std::nullopt, {Kind::Succeeded, {}}},
        OutcomeCase{"EmptyFirstLineFailure", "\r\nsecond line only\r\n", "2", std::nullopt, {Kind::Failed, {}}},
        OutcomeCase{"LongFirstLine", std::string(300, 'L') + "\n", "1", std::nullopt,
                    {Kind::ErrorText, std::string(300, 'L')}},
        OutcomeCase{"KilledBySignal", std::nullopt, "0", "9", {Kind::Failed, {}}},
        OutcomeCase{"HighStatus", std::nullopt, "255", std::nullopt, {Kind::Failed, {}}}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) {
        // gtest takes only letters, digits and underscores in parameter names. "Silent success"
        // becomes "SilentSuccess" here; the other names already fit.
        std::string name = info.param.name;
        std::erase(name, ' ');
        return name;
    });

// An encoder that reports success must have written a patch: anything that
// does not begin as a VCDIFF stream fails the job and never replaces the file
// the user agreed to overwrite.
TEST(RunPatchJob, MadePatchWithoutTheVcdiffMagicFailsAndKeepsTheOldOutput)
{
    // One row per kind of bytes the encoder leaves while still exiting 0.
    struct Case {
        const char* name;
        // "-" is the row that writes nothing, matching the empty `written`.
        const char* hex;      // FAKE_ENCODER_OUTPUT_HEX
        std::string written;  // the same bytes
        Kind expected;
    };
    // Only the last row begins with all three magic bytes. Two of them, or another format's
    // header, must fail the job even though the exit status is 0.
    const Case cases[] = {
        {"nothing written", "-", "", Kind::Failed},
        {"two of the three bytes", "D6C3", "\xD6\xC3", Kind::Failed},
        {"another format", "504B0304", "PK\x03\x04", Kind::Failed},
        {"the magic and a version byte", "D6C3C400", std::string("\xD6\xC3\xC4\0", 4), Kind::Succeeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        TempDir files;
        const std::string work = GetWorkFolder(temp.path());
        test::ScopedCurrentFolder cwd(files.path());
        // Exists before the job, so Request with overwrite records its stamp and the job may
        // replace it.
        WriteFile(files / "out.delta", "the old output");
        ScopedEnv output("FAKE_ENCODER_OUTPUT_HEX", std::string(c.hex));
        ScopedEnv status("FAKE_ENCODER_STATUS", "0");
        std::vector<JobOutcome> outcomes;
        RunPatchJob(Request(JobKind::MakePatch, files, work, true),
                    [&](const JobOutcome& outcome) { outcomes.push_back(outcome); });
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].kind, c.expected);
        // On failure the agreed file keeps its old bytes. On success it holds exactly the
        // encoder's bytes.
        EXPECT_EQ(ReadFile(files / "out.delta"), c.expected == Kind::Succeeded ? c.written : "the old output");
        // Whatever the outcome, no temporary ".vandrel-" file stays beside the output.
        for (const auto& entry : std::filesystem::directory_iterator(files.path()))
            EXPECT_EQ(entry.path().filename().string().find(".vandrel-"), std::string::npos) << entry.path();
    }
}

// When the encoder path names nothing, the result is ErrorText in the interpreter's wording with
// the path in single quotes, not a bare Failed.
TEST(RunPatchJob, EncoderThatCannotBeStartedGivesTheInterpretersComplaint)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    test::ScopedCurrentFolder cwd(files.path());
    // ApplyPatch takes the same route to the encoder, so a missing encoder shows the same way for
    // it.
    JobRequest request = Request(JobKind::ApplyPatch, files, work);
    request.encoderPath = files / "missing/Xdelta.exe";

    std::optional<JobOutcome> seen;
    RunPatchJob(request, [&](const JobOutcome& outcome) { seen = outcome; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, Kind::ErrorText);
    // The quoted path is the request's encoderPath exactly as given.
    EXPECT_EQ(seen->errorText, "'" + request.encoderPath + "' 不是内部或外部命令，也不是可运行的程序");
}

// The external encoder chosen at start-up is checked again by each job, and
// the script names the file that passed the check (every link resolved), not
// the start-up path, which could lead elsewhere by the time it is run.
TEST(RunPatchJob, TheExternalEncoderIsCheckedAgainAndTheScriptNamesTheFileThatPassed)
{
    // Each row changes the link's target after the encoder was chosen and says what the job must
    // then report.
    struct Case {
        const char* name;
        // Changes made after start-up, given the folder the link leads into.
        std::function<void(const TempDir& elsewhere, const std::string& program)> afterStartUp;
        Kind expected;
        // Left empty when the row does not check the text.
        std::function<std::string(const TempDir& elsewhere)> errorText = {};
    };
    // The mode is set after writing, so it is exact whatever the umask is.
    const auto put = [](const std::string& path, const std::string& bytes, mode_t mode) {
        WriteFile(path, bytes);
        ::chmod(path.c_str(), mode);
    };
    // The first row keeps the target runnable. The second makes it unrunnable, and the complaint
    // names the resolved file, not Xdelta.exe. The last two lead to files others could change; the
    // job must not run them and succeeds with the built-in encoder.
    const Case cases[] = {
        {"unchanged", [](const TempDir&, const std::string&) {}, Kind::Succeeded},
        {"no longer runnable: the complaint names the file the link leads to",
         [](const TempDir& e, const std::string&) { ::chmod((e / "tools/xdelta3").c_str(), 0644); },
         Kind::ErrorText,
         [](const TempDir& e) { return "'" + e / "tools/xdelta3" + "' 不是内部或外部命令，也不是可运行的程序"; }},
        // The link now leads below a folder anyone can rename in: the
        // built-in encoder runs instead, and nothing of that folder.
        {"led below a folder open to all",
         [&](const TempDir& e, const std::string& program) {
             ::mkdir((e / "pub").c_str(), 0777);
             ::chmod((e / "pub").c_str(), 0777);
             ::mkdir((e / "pub/tools").c_str(), 0755);
             // If this script ever runs it creates PWNED in `elsewhere`, and the check after the
             // job fails.
             put(e / "pub/tools/xdelta3", "#!/bin/sh\ntouch '" + e / "PWNED" + "'\n", 0755);
             ::unlink((program + "Xdelta.exe").c_str());
             ::symlink((e / "pub/tools/xdelta3").c_str(), (program + "Xdelta.exe").c_str());
         },
         Kind::Succeeded},
        {"led to a file others may write to",
         [&](const TempDir& e, const std::string&) {
             // Rewritten with mode 0777, so any user may change it. Running it would also create
             // PWNED.
             put(e / "tools/xdelta3", "#!/bin/sh\ntouch '" + e / "PWNED" + "'\n", 0777);
         },
         Kind::Succeeded},
    };
    // Every row starts from fresh folders: the stock xdelta3 under elsewhere/tools and a link to
    // it named Xdelta.exe in the program folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        TempDir program;
        TempDir elsewhere;
        TempDir files;
        const std::string work = GetWorkFolder(temp.path());
        ::mkdir((elsewhere / "tools").c_str(), 0755);
        put(elsewhere / "tools/xdelta3", ReadFile(test::kStockXdelta3), 0755);
        ::symlink((elsewhere / "tools/xdelta3").c_str(), (program / "Xdelta.exe").c_str());
        // At start-up the link resolves to a runnable stock encoder, so the external one is
        // chosen. EncoderPath still reports the link's own path, not its target.
        ASSERT_EQ(ChooseEncoder(work, program.path()), EncoderChoice::External);
        ASSERT_EQ(EncoderPath(), program / "Xdelta.exe");
        // These changes fall between the start-up choice and the job, the gap the job's own check
        // must cover.
        c.afterStartUp(elsewhere, program.path());

        // As the commands run jobs: the program folder is the current one.
        test::ScopedCurrentFolder cwd(program.path());
        // Both files come from seed 3, so new.bin is a changed copy of old.bin and the patch is
        // small.
        WriteFile(files / "old.bin", test::RandomBytes(64 * 1024, 3));
        WriteFile(files / "new.bin", test::ChangedCopy(test::RandomBytes(64 * 1024, 3)));
        JobRequest request = Request(JobKind::MakePatch, files, work);
        // The job gets the start-up path (the link) and must resolve and check it again itself.
        request.encoderPath = EncoderPath();
        std::optional<JobOutcome> seen;
        RunPatchJob(request, [&](const JobOutcome& outcome) { seen = outcome; });
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->kind, c.expected);
        if (c.errorText) {
            EXPECT_EQ(seen->errorText, c.errorText(elsewhere));
        }
        // Checked for every row, including those where the job reports success.
        EXPECT_FALSE(Exists(elsewhere / "PWNED")) << "a program someone else could have put there ran";
        if (c.expected == Kind::Succeeded) {
            // Decodes the made patch with the stock xdelta3 (-d decode, -f overwrite, -s source)
            // and expects the rebuilt file to equal new.bin, so a reported success is a usable
            // patch.
            EXPECT_EQ(test::RunProgram(test::kStockXdelta3, {"-d", "-f", "-s", files / "old.bin", files / "out.delta",
                                                             files / "rebuilt"}),
                      0);
            EXPECT_EQ(ReadFile(files / "rebuilt"), ReadFile(files / "new.bin"));
        }
    }
}

// What a job's process finds when it starts: the fake encoder records its
// open descriptors and its session.
struct StartedProcess {
    // The fake encoder's first record line, e.g. "fds 0 1 2 5".
    std::string descriptors;
    // Read from the second line, "sid N pid N"; both stay 0 if that line cannot be parsed.
    pid_t session = 0;
    pid_t pid = 0;
};

// Splits the record at its first newline. Everything before it is the descriptor list; the session
// and process ids are scanned from the rest. For "fds 0 1 2\nsid 40 pid 40", session and pid are
// both 40.
StartedProcess ReadProcessRecord(const std::string& path)
{
    StartedProcess seen;
    const std::string record = ReadFile(path);
    const std::size_t line = record.find('\n');
    seen.descriptors = record.substr(0, line);
    std::sscanf(record.c_str() + line + 1, "sid %d pid %d", &seen.session, &seen.pid);
    return seen;
}

// Paths full of shell and cmd syntax must reach the encoder as separate, unchanged arguments.
// Nothing they spell may run.
TEST(RunPatchJob, PathsReachTheEncoderUnchangedAndNothingElseRuns)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    test::ScopedCurrentFolder cwd(files.path());
    ScopedEnv args("FAKE_ENCODER_ARGS_FILE", files / "args");
    ScopedEnv record("FAKE_ENCODER_PROCESS_FILE", files / "record");

    // The source holds a command substitution. The input holds a %VAR%, quotes, a backtick command
    // and shell operators. The output holds a space and non-ASCII bytes.
    const JobRequest request{JobKind::MakePatch,
                             files / "a$(touch PWNED)b",
                             files / "x%PATH%y \"q\" `touch PWNED2`;|&<>()",
                             files / "新建 \xff\xfe.delta",
                             false,
                             work,
                             test::kFakeEncoder};
    int reports = 0;
    RunPatchJob(request, [&](const JobOutcome& outcome) {
        ++reports;
        EXPECT_EQ(outcome.kind, Kind::Succeeded);
    });
    EXPECT_EQ(reports, 1);
    std::vector<std::string> arguments;
    const std::string recorded = ReadFile(files / "args");
    // Arguments are recorded as NUL-terminated strings; each one ends at the next NUL and the next
    // starts one past it. For "a\0bc\0" this gives "a" and "bc", and `at` then equals the size,
    // which ends the loop.
    for (std::size_t at = 0; at < recorded.size(); at = recorded.find('\0', at) + 1)
        arguments.push_back(recorded.substr(at, recorded.find('\0', at) - at));
    // Exactly seven: the program, -f, -e, -s, the source, the input and the name to write to.
    ASSERT_EQ(arguments.size(), 7u);
    EXPECT_EQ(arguments, (std::vector<std::string>{test::kFakeEncoder, "-f", "-e", "-s", request.sourcePath,
                                                   request.inputPath, arguments[6]}));
    // The encoder writes into the new file beside the output that Vandrel
    // holds open: it gets that one descriptor, and the file by its /proc
    // name, never a name in the output's folder.
    std::smatch handed;
    // The seventh argument is a /proc/self/fd name, never a path beside the output.
    ASSERT_TRUE(std::regex_match(arguments[6], handed, std::regex(R"(/proc/self/fd/([0-9]+))"))) << arguments[6];
    // Descriptor 3 or higher, so it cannot be one of the standard three.
    EXPECT_GE(std::stoi(handed[1]), 3);
    // Apart from the standard three, the encoder holds only the descriptor named in its argument.
    EXPECT_EQ(ReadProcessRecord(files / "record").descriptors, "fds 0 1 2 " + handed[1].str());
    // The temporary file was put in place under the requested output name.
    EXPECT_TRUE(Exists(request.outputPath));
    for (const auto& entry : std::filesystem::directory_iterator(files.path()))
        EXPECT_EQ(entry.path().filename().string().find(".vandrel-"), std::string::npos) << entry.path();
    // Neither planted name was created in the files folder, the work folder or the current folder.
    for (const std::string& folder : {files.path(), work, std::string("./")})
        for (const char* planted : {"PWNED", "PWNED2"})
            EXPECT_FALSE(Exists(folder + planted)) << folder << planted;
}

// The script prints its sixth argument into an error line. With the arguments -f -e -s source
// input output, $6 is the /proc name it was handed, yet the reported text must show the output as
// typed.
TEST(RunPatchJob, AnEncoderLineNamingItsOutputShowsTheFieldsText)
{
    // The encoder names the file it was handed; the user reads the output's
    // name as typed in the field, whatever its form.
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    test::ScopedCurrentFolder cwd(files.path());
    WriteFile(files / "complains", "#!/bin/sh\necho \"xdelta3: file open failed: write: $6: Permission denied\" >&2\n"
                                   "exit 1\n");
    ::chmod((files / "complains").c_str(), 0700);
    ::mkdir((files / "sub").c_str(), 0755);
    // Covers an absolute name, relative names, names that begin with a dash, a name below a
    // subfolder and a name with "..". The expected text uses each one verbatim.
    for (const std::string& output : {files / "out.delta", std::string("out.delta"), std::string("-c"),
                                     std::string("./-c"), std::string("sub/-x.delta"), files / "sub/../a b.delta"}) {
        SCOPED_TRACE(output);
        JobRequest request = Request(JobKind::MakePatch, files, work);
        request.outputPath = output;
        request.encoderPath = files / "complains";
        std::optional<JobOutcome> seen;
        RunPatchJob(request, [&](const JobOutcome& outcome) { seen = outcome; });
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->kind, Kind::ErrorText);
        EXPECT_EQ(seen->errorText, "xdelta3: file open failed: write: " + output + ": Permission denied");
    }
}

// A line break or carriage return in any path makes RunPatchJob throw PlatformError. The callback
// is never called and no script or encoder is written in either work folder.
TEST(RunPatchJob, PathWithALineBreakIsRefusedBeforeAnythingIsWritten)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    // A work folder and an encoder whose names hold a line break exist, so
    // that only the refusal keeps the job from writing there.
    const std::string brokenWork = files / "work\nfolder/";
    ASSERT_EQ(::mkdir(brokenWork.c_str(), 0700), 0);
    // The encoder named with a trailing \r also exists and is executable.
    WriteFile(files / "enc\r", "#!/bin/sh\n");
    ::chmod((files / "enc\r").c_str(), 0700);
    // A pointer to member lets one loop put the broken value into any of the request's string
    // fields.
    struct Case {
        std::string JobRequest::*field;
        std::string value;
    };
    const Case cases[] = {
        {&JobRequest::outputPath, files / "a\nb"},     {&JobRequest::outputPath, files / "a\rb"},
        {&JobRequest::outputPath, files / "a\r\nb"},  {&JobRequest::sourcePath, files / "o\nld.bin"},
        {&JobRequest::inputPath, files / "n\rew.bin"}, {&JobRequest::workFolder, brokenWork},
        {&JobRequest::encoderPath, files / "enc\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        JobRequest request = Request(JobKind::MakePatch, files, work);
        // Only this one field differs from a request that would otherwise run.
        request.*c.field = c.value;
        bool reported = false;
        // The refusal must be an exception, not a reported outcome.
        EXPECT_THROW(RunPatchJob(request, [&](const JobOutcome&) { reported = true; }), PlatformError);
        EXPECT_FALSE(reported);
        for (const std::string& folder : {work, brokenWork}) {
            EXPECT_FALSE(Exists(folder + "temp.cmd"));
            EXPECT_FALSE(Exists(folder + "Xdelta.exe"));
        }
    }
}

// A leftover temp.cmd longer than any new script must be replaced, not added to or partly
// overwritten, or its tail would still run. The job succeeds and the script is gone afterwards.
TEST(RunPatchJob, LeftoverScriptIsRewritten)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    test::ScopedCurrentFolder cwd(files.path());
    // The 10000 trailing bytes would survive an overwrite that does not truncate.
    WriteFile(work + "temp.cmd", "echo leftover of a job that never ran\r\n" + std::string(10000, 'x'));
    bool succeeded = false;
    RunPatchJob(Request(JobKind::MakePatch, files, work),
                [&](const JobOutcome& outcome) { succeeded = outcome.kind == Kind::Succeeded; });
    EXPECT_TRUE(succeeded);
    EXPECT_FALSE(Exists(work + "temp.cmd"));
}

// A link planted under each outcome file's name must never be written through. Refusing with
// PlatformError is accepted; reporting success is not.
TEST(RunPatchJob, PlantedLinksInTheWorkFolderAreNeverFollowed)
{
    for (const char* name : {"temp.cmd", "Xdelta.exe", "error.log", "event.log"}) {
        TempDir temp;
        TempDir files;
        TempDir outside;
        const std::string work = GetWorkFolder(temp.path());
        test::ScopedCurrentFolder cwd(files.path());
        WriteFile(outside / "victim", "unchanged");
        ASSERT_EQ(::symlink((outside / "victim").c_str(), (work + name).c_str()), 0);

        bool succeeded = false;
        try {
            RunPatchJob(Request(JobKind::MakePatch, files, work),
                        [&](const JobOutcome& outcome) { succeeded = outcome.kind == Kind::Succeeded; });
        } catch (const PlatformError&) {
            // Refusing the job is fine; writing through the link is not.
        }
        // A failed or error-text outcome is acceptable here; only success is ruled out.
        EXPECT_FALSE(succeeded) << name << ": a job whose outcome files were links cannot be judged a success";
        EXPECT_EQ(ReadFile(outside / "victim"), "unchanged") << name;
    }
}

// A child process runs the job with an encoder that sleeps 60 s. Once the encoder has started, the
// child is killed. RemoveUnfinishedOutput must then delete the temporary output only if its name
// still holds that same file.
TEST(RunPatchJob, AnOutputLeftByAKilledRunGoesAtTheNextStartIfItIsStillThatFile)
{
    // A run ended by SIGKILL in the middle of a job leaves its temporary
    // output; the note in the work folder lets the next start remove it, but
    // only while its name still holds that very file.
    for (const bool replacedSince : {false, true}) {
        SCOPED_TRACE(replacedSince ? "replaced since" : "left as it was");
        TempDir temp;
        TempDir files;
        const std::string work = GetWorkFolder(temp.path());
        test::ScopedCurrentFolder cwd(files.path());
        ScopedEnv slow("FAKE_ENCODER_SLEEP_MS", "60000");
        ScopedEnv record("FAKE_ENCODER_PROCESS_FILE", files / "started");
        // Forked, so SIGKILL ends only the child's run and this test process goes on to inspect
        // what it left.
        const pid_t child = ::fork();
        if (child == 0) {
            // The child never returns into gtest: errors are swallowed and it leaves through
            // _exit.
            try {
                RunPatchJob(Request(JobKind::MakePatch, files, work), [](const JobOutcome&) {});
            } catch (...) {
            }
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        // Polls up to 1000 times at 10 ms, about 10 s, for the encoder's record.
        for (int i = 0; i < 1000 && !Exists(files / "started"); ++i)
            ::usleep(10 * 1000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_TRUE(Exists(files / "started")) << "the encoder never started";

        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(files.path())) {
            if (entry.path().filename().string().starts_with("out.delta.vandrel-"))
                left.push_back(entry.path().string());
        }
        // Exactly one temporary output is left beside the output's name.
        ASSERT_EQ(left.size(), 1u) << "what the killed run left beside its output";
        // Unlinking and writing again puts a different file under the same name.
        if (replacedSince) {
            ASSERT_EQ(::unlink(left[0].c_str()), 0);
            WriteFile(left[0], "someone's file under that name since");
        }

        // Reads the note left in the work folder. It removes the noted file and the note itself.
        RemoveUnfinishedOutput(work);
        // The original temporary is gone; a replacement under its name is kept with its bytes.
        EXPECT_EQ(Exists(left[0]), replacedSince);
        if (replacedSince) {
            EXPECT_EQ(ReadFile(left[0]), "someone's file under that name since");
        }
        // The note is removed in both cases.
        EXPECT_FALSE(Exists(work + std::string(kUnfinishedOutputNoteName)));
        // The killed job never put anything in place.
        EXPECT_FALSE(Exists(files / "out.delta"));
    }
}

// Over a sparse original larger than the default source window, the job first looks at where the
// data lies. A tick that kills the child must find the temporary output already noted, so the next
// start removes it.
TEST(RunPatchJob, ARunKilledDuringTheLookAtTheDataLeavesNothingTheNextStartKeeps)
{
    // Over a large original the look at where the target keeps its data runs
    // for minutes before the encoder starts; the temporary output exists all
    // that time, and a run killed then must have noted it already. The
    // original is sparse: larger than the encoder's default window, yet
    // cheap to make and read.
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    test::ScopedCurrentFolder cwd(files.path());
    {
        std::ofstream original(files / "old.bin", std::ios::binary);
    }
    // Extends the empty file to kDefaultSourceWindow plus 16 MiB without writing data, so the file
    // is sparse.
    ASSERT_EQ(::truncate((files / "old.bin").c_str(), static_cast<off_t>(kDefaultSourceWindow + 16 * 1024 * 1024)), 0);
    WriteFile(files / "new.bin", test::RandomBytes(1 << 20, 7));
    ScopedEnv record("FAKE_ENCODER_PROCESS_FILE", files / "started");
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            // The third argument is called while the job waits. Here it kills the child at its
            // first call.
            RunPatchJob(Request(JobKind::MakePatch, files, work), [](const JobOutcome&) {},
                        [](platform::RunningProcesses&) { ::raise(SIGKILL); });
        } catch (...) {
        }
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by signal shows the tick ran before the job could finish.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the job ended without a tick";
    // A record means the encoder started before the first tick, so no look at the data took place
    // and this case cannot be judged.
    if (Exists(files / "started"))
        GTEST_SKIP() << "no look at the data here (too little memory for a larger window): the encoder ran first";

    // Lists the temporary outputs beside out.delta; it is called before and after the clean-up.
    const auto left = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(files.path())) {
            if (entry.path().filename().string().starts_with("out.delta.vandrel-"))
                names.push_back(entry.path().string());
        }
        return names;
    };
    // Exactly one temporary output existed when the tick killed the child.
    ASSERT_EQ(left().size(), 1u) << "the temporary output exists during the look";
    RemoveUnfinishedOutput(work);
    EXPECT_TRUE(left().empty()) << "the next start's clean-up removes it";
}

// The note exists during a tick and is gone once RunPatchJob returns.
TEST(RunPatchJob, TheNoteOfTheTemporaryOutputLastsOnlyAsLongAsTheJob)
{
    TempDir temp;
    TempDir files;
    const std::string work = GetWorkFolder(temp.path());
    test::ScopedCurrentFolder cwd(files.path());
    bool notedDuringTheJob = false;
    RunPatchJob(
        Request(JobKind::MakePatch, files, work), [](const JobOutcome&) {},
        [&](platform::RunningProcesses&) {
            // Once seen, stays true across later ticks.
            notedDuringTheJob = notedDuringTheJob || Exists(work + std::string(kUnfinishedOutputNoteName));
        });
    EXPECT_TRUE(notedDuringTheJob);
    EXPECT_FALSE(Exists(work + std::string(kUnfinishedOutputNoteName)));
}

// A program that cannot be started gives 0, the same value as a clean exit. /bin/false gives its
// own status, 1.
TEST(ExecAndWait, ReturnsZeroWhenNothingCanBeStarted)
{
    EXPECT_EQ(ExecAndWait("/nonexistent/program", kShowHidden), 0u);
    EXPECT_EQ(ExecAndWait("/bin/false", kShowHidden), 1u);
}

// A script that sleeps 0.3 s must receive at least three tick calls before ExecAndWait returns.
TEST(ExecAndWait, CallsTheTickWhileWaiting)
{
    TempDir dir;
    WriteFile(dir / "sleeper", "#!/bin/sh\nsleep 0.3\n");
    ::chmod((dir / "sleeper").c_str(), 0700);
    int ticks = 0;
    EXPECT_EQ(ExecAndWait(dir / "sleeper", kShowHidden, [&](platform::RunningProcesses&) { ++ticks; }), 0u);
    EXPECT_GE(ticks, 3);
}

// The started process sees only descriptors 0, 1 and 2. Its session id differs from this process's
// and equals its own pid, so it leads a new session.
TEST(ExecAndWait, StartsInANewSessionWithOnlyTheStandardDescriptors)
{
    TempDir dir;
    ScopedEnv record("FAKE_ENCODER_PROCESS_FILE", dir / "record");
    // Descriptors this process holds without close-on-exec must stay here.
    const int inherited = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(inherited, 3);
    EXPECT_EQ(ExecAndWait(test::kFakeEncoder, kShowHidden), 0u);
    ::close(inherited);

    const StartedProcess seen = ReadProcessRecord(dir / "record");
    EXPECT_EQ(seen.descriptors, "fds 0 1 2");
    // A session id different from the test process's shows the child left this session.
    EXPECT_NE(seen.session, ::getsid(0)) << "the job has a session of its own";
    EXPECT_EQ(seen.session, seen.pid) << "and leads it, with no terminal";
}

// The job's process cannot be created when the interpreter is missing from
// the program folder: run a copy of this test program from a folder without it.
TEST(RunPatchJob, ScriptProcessThatCannotBeCreatedIsFileNotFound)
{
    // The flag is set only in the copy started below, which runs the real check. Without it, this
    // run starts that copy.
    if (std::getenv("VANDREL_TEST_LONE_COPY") != nullptr) {
        TempDir temp;
        TempDir files;
        const std::string work = GetWorkFolder(temp.path());
        bool reported = false;
        try {
            RunPatchJob(Request(JobKind::MakePatch, files, work), [&](const JobOutcome&) { reported = true; });
            FAIL() << "no error";
        } catch (const InOutError& error) {
            // The error is InOutError with this exact message, not a reported outcome.
            EXPECT_STREQ(error.what(), "File not found");
        }
        EXPECT_FALSE(reported);
        // The script written for the job is removed again when its process cannot be created.
        EXPECT_FALSE(Exists(work + "temp.cmd")) << "nothing of a job that could not start stays";
        return;
    }
    TempDir lone;
    // A copy of this test program in a folder of its own, with nothing else beside it.
    WriteFile(lone / "engine_tests", ReadFile("/proc/self/exe"));
    ::chmod((lone / "engine_tests").c_str(), 0700);
    // Inherited by the copy, which then takes the branch above; the filter runs only this test
    // there.
    ScopedEnv flag("VANDREL_TEST_LONE_COPY", "1");
    EXPECT_EQ(test::RunProgram(lone / "engine_tests",
                               {"--gtest_filter=RunPatchJob.ScriptProcessThatCannotBeCreatedIsFileNotFound"}),
              0);
}

} // namespace
} // namespace vandrel
