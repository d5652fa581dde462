// A running job's processes as the platform shows them: what the encoder,
// started by the interpreter, has read; stopping all of them at once; and
// none of them outliving a program that is killed.

#include "engine/job/run_patch_job.h"
#include "engine/platform/platform.h"
#include "engine/encoder/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace {

using test::Exists;
using test::TempDir;

constexpr std::size_t kMiB = 1024 * 1024;

// What can be read of a /proc file. A process that ends while it is read
// fails the read (ESRCH), which a stream would throw for: it counts as gone.
std::string ReadIfAny(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return bytes;
}

// Live processes whose command line holds `needle`. A process that has ended
// but is not yet reaped shows an empty command line and is not counted.
std::vector<pid_t> ProcessesWith(const std::string& needle)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::string commandLine = ReadIfAny("/proc/" + std::string(entry->d_name) + "/cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        if (commandLine.find(needle) != std::string::npos)
            found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

// Polls `condition` for up to a generous bound; no speed is asserted.
template <typename Condition>
bool Eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A make-patch job whose input is a FIFO: the real encoder reads what the
// test feeds it and then waits for more, so the job stays open.
struct HeldJob {
    TempDir temp;
    TempDir files;
    std::string work = GetWorkFolder(temp.path());
    std::string fifo = files / "new.fifo";
    int writer = -1;
    JobRequest request;

    HeldJob()
    {
        test::WriteFile(files / "old.bin", test::RandomBytes(kMiB, 7));
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Read and write, so that neither this open nor the encoder's blocks.
        writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(writer, 0);
        request = JobRequest{JobKind::MakePatch, files / "old.bin", fifo, files / "out.delta", false, work,
                             test::kStockXdelta3};
    }
    ~HeldJob() { ::close(writer); }

    void ExpectWorkFolderClean() const
    {
        for (const char* name : {"temp.cmd", "error.log", "event.log", "Xdelta.exe"})
            EXPECT_FALSE(Exists(work + name)) << name;
    }
};

TEST(RunningJob, SamplesWhatTheEncoderReadsAndStopsEveryProcess)
{
    HeldJob job;
    const std::string input = test::RandomBytes(4 * kMiB, 11);
    std::size_t fed = 0;
    std::uint64_t mostRead = 0;
    bool encoderSeen = false;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

    std::vector<JobOutcome> outcomes;
    RunPatchJob(
        job.request, [&](const JobOutcome& outcome) { outcomes.push_back(outcome); },
        [&](platform::RunningProcesses& running) {
            while (fed < input.size()) {
                const ssize_t n = ::write(job.writer, input.data() + fed, input.size() - fed);
                if (n <= 0)
                    break;
                fed += static_cast<std::size_t>(n);
            }
            const platform::IoTotals sample = running.SampleIo();
            mostRead = std::max(mostRead, sample.bytesRead);
            // The encoder is the interpreter's child; only it reads the input.
            if (fed == input.size() && sample.bytesRead >= input.size()) {
                encoderSeen = !ProcessesWith(job.fifo).empty();
                running.Stop();
            } else if (std::chrono::steady_clock::now() > deadline) {
                timedOut = true;
                running.Stop();
            }
        });

    EXPECT_FALSE(timedOut) << "read " << mostRead << " of " << input.size();
    EXPECT_TRUE(encoderSeen);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, JobOutcome::Kind::Cancelled);
    job.ExpectWorkFolderClean();
    EXPECT_TRUE(Eventually([&] { return ProcessesWith(job.fifo).empty(); }));
    EXPECT_TRUE(Eventually([&] { return ProcessesWith(job.work + "temp.cmd").empty(); }));
}

TEST(RunningJob, ItsProcessesDieWithAKilledProgram)
{
    HeldJob job;
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The "program": runs the job and would wait for it forever.
        RunPatchJob(job.request, [](const JobOutcome&) {});
        ::_exit(0);
    }

    const bool started = Eventually([&] { return !ProcessesWith(job.fifo).empty(); }) &&
                         Eventually([&] { return !ProcessesWith(job.work + "temp.cmd").empty(); });
    ::kill(program, SIGKILL);
    int status = 0;
    ::waitpid(program, &status, 0);
    ASSERT_TRUE(started) << "the job's encoder never appeared";
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_TRUE(Eventually([&] { return ProcessesWith(job.work + "temp.cmd").empty(); }))
        << "the interpreter outlived the program";
    EXPECT_TRUE(Eventually([&] { return ProcessesWith(job.fifo).empty(); })) << "the encoder outlived the program";
}

// An external encoder that is a shell script which does not exec: the real
// encoder runs as its child, a grandchild of vandrel-cmd, and no death signal
// of a parent reaches it.
std::string WriteWrapperEncoder(const TempDir& folder)
{
    const std::string path = folder / "encoder-wrapper";
    test::WriteFile(path, "#!/bin/sh\n" + test::kStockXdelta3 + " \"$@\"\nstatus=$?\nexit $status\n");
    EXPECT_EQ(::chmod(path.c_str(), 0700), 0);
    return path;
}

// How the program lets go of a running job.
enum class Ending { ProgramKilled, Cancelled };

void PrintTo(Ending ending, std::ostream* out)
{
    *out << (ending == Ending::ProgramKilled ? "ProgramKilled" : "Cancelled");
}

class WrappedEncoderJob : public testing::TestWithParam<Ending> {};

TEST_P(WrappedEncoderJob, TheEncodersOwnChildDiesWithTheJob)
{
    HeldJob job;
    job.request.encoderPath = WriteWrapperEncoder(job.files);
    // The real encoder's command line; the wrapper's starts with /bin/sh.
    const std::string grandchild = test::kStockXdelta3 + " -f -e -s " + job.request.sourcePath;

    // The program may see the wrapper's child and stop it before this test
    // process looks: it leaves this mark first.
    const std::string seen = job.files / "program-saw-the-encoder";
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The "program": cancels once the wrapper's child runs, or waits
        // for the job until it is killed.
        bool cancelled = false;
        RunPatchJob(
            job.request, [&](const JobOutcome& outcome) { cancelled = outcome.kind == JobOutcome::Kind::Cancelled; },
            [&](platform::RunningProcesses& running) {
                if (GetParam() == Ending::Cancelled && !ProcessesWith(grandchild).empty()) {
                    test::WriteFile(seen, "");
                    running.Stop();
                }
            });
        ::_exit(cancelled ? 0 : 1);
    }

    const bool started =
        Eventually([&] { return !ProcessesWith(grandchild).empty() || test::Exists(seen); });
    if (GetParam() == Ending::ProgramKilled)
        ::kill(program, SIGKILL);
    int status = 0;
    ::waitpid(program, &status, 0);
    EXPECT_TRUE(started) << "the wrapper's encoder never appeared";
    if (GetParam() == Ending::ProgramKilled)
        EXPECT_TRUE(WIFSIGNALED(status));
    else
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the job did not end as cancelled";

    EXPECT_TRUE(Eventually([&] { return ProcessesWith(grandchild).empty(); }))
        << "the wrapper's encoder outlived the job";
    EXPECT_TRUE(Eventually([&] { return ProcessesWith(job.request.encoderPath).empty(); }))
        << "the wrapper outlived the job";
    EXPECT_TRUE(Eventually([&] { return ProcessesWith(job.work + "temp.cmd").empty(); }))
        << "the interpreter outlived the job";

    // Whatever a fault left running goes now, not at the end of the run.
    for (const pid_t left : ProcessesWith(job.fifo))
        ::kill(left, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Endings, WrappedEncoderJob, testing::Values(Ending::ProgramKilled, Ending::Cancelled),
                         [](const testing::TestParamInfo<Ending>& info) { return testing::PrintToString(info.param); });

TEST(RunningJob, StopEndsAProgramThatRunsButNotOneThatHasEnded)
{
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        bool stopped;
        int status;
    };
    const Case cases[] = {
        {"/bin/sleep", {"60"}, true, 128 + SIGKILL},
        // Still unreaped when the tick comes, but ended: its own status stands.
        {"/bin/sh", {"-c", "sleep 0.1; exit 3"}, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        bool stopped = false;
        int ticks = 0;
        const std::optional<int> status = platform::RunHidden(c.program, c.arguments, [&](platform::RunningProcesses& running) {
            ++ticks;
            if (!c.stopped)
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
            running.Stop();
            stopped = running.Stopped();
        });
        ASSERT_GE(ticks, 1);
        EXPECT_EQ(stopped, c.stopped);
        EXPECT_EQ(status, c.status);
    }
}

TEST(RunningJob, FileSizeOfRegularFilesOnly)
{
    TempDir files;
    test::WriteFile(files / "five", "12345");
    EXPECT_EQ(platform::FileSize(files / "five"), 5u);
    EXPECT_EQ(platform::FileSize(files / "missing"), std::nullopt);
    EXPECT_EQ(platform::FileSize(files.path()), std::nullopt);
}

} // namespace
} // namespace vandrel
