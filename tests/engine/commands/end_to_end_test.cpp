// Whole jobs with the real built-in encoder, checked against the stock xdelta3.

#include "engine/job/run_patch_job.h"
#include "engine/platform/platform.h"
#include "engine/encoder/work_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sched.h>
#include <sys/wait.h>
#include <filesystem>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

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

    // `replacing`: the output the user agreed to overwrite.
    JobOutcome Run(JobKind kind, const std::string& source, const std::string& input, const std::string& output,
                   const std::optional<platform::FileStamp>& replacing = std::nullopt)
    {
        DeleteScratchFiles(work, StartCleanUp());
        std::optional<JobOutcome> seen;
        JobRequest request{kind, source, input, output, replacing.has_value(), work, work + "Xdelta.exe"};
        request.replacing = replacing;
        RunPatchJob(request, [&](const JobOutcome& outcome) { seen = outcome; });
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

// Halves of 40 MiB swapped: each moves farther than the encoder's default
// 64 MiB window reaches (about half of it), so only a window sized to the
// original finds them.
// strace attached to this very process for as long as it lives, writing the
// calls named in `calls` to `log`, one a line, as they happen.
class Tracer final {
public:
    Tracer(const std::string& log, const std::string& calls) : m_log(log)
    {
        const std::string self = std::to_string(::getpid());
        m_pid = ::fork();
        if (m_pid == 0) {
            // -y: every descriptor shown with the path it holds.
            ::execl(kStrace, "strace", "-y", "-e", ("trace=" + calls).c_str(), "-o", log.c_str(), "-p",
                    self.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Tracing has begun once a call of ours shows in the log.
        while (m_pid > 0 && Written().find("fdatasync(-77)") == std::string::npos) {
            if (::waitpid(m_pid, nullptr, WNOHANG) != 0) {
                m_pid = -1;
                break;
            }
            ::fdatasync(-77);
            ::sched_yield();
        }
    }
    ~Tracer() { Stop(); }
    bool Attached() const { return m_pid > 0; }
    // Detaches and returns every line written.
    std::string Stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGINT);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        return Written();
    }

    static constexpr const char* kStrace = "/usr/bin/strace";

private:
    // What the log holds so far; strace makes it only once it runs.
    std::string Written() const { return test::Exists(m_log) ? ReadFile(m_log) : std::string(); }

    std::string m_log;
    pid_t m_pid = -1;
};

TEST_F(EndToEnd, TheOutputReachesTheDiskBeforeItTakesItsNameAndTheNameAfter)
{
    // After "成功" and a power cut, the output's name must hold the whole new
    // file (or, before the rename reached the disk, the old one): the new
    // file is flushed before the rename, the folder after it.
    if (::access(Tracer::kStrace, X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    const std::string patch = files / "p.delta";
    const std::string rebuilt = files / "rebuilt.iso";
    struct Job {
        const char* what;
        JobKind kind;
        std::string source, input, output;
        bool overwrite;
    };
    for (const Job& job : {Job{"make", JobKind::MakePatch, original, target, patch, false},
                           Job{"apply", JobKind::ApplyPatch, original, patch, rebuilt, false},
                           Job{"apply over the last output", JobKind::ApplyPatch, original, patch, rebuilt, true}}) {
        SCOPED_TRACE(job.what);
        const std::optional<platform::FileStamp> replacing =
            job.overwrite ? platform::StampOfFile(job.output) : std::nullopt;
        ASSERT_EQ(replacing.has_value(), job.overwrite);
        TempDir logs;
        std::string calls;
        {
            Tracer tracer(logs / "calls", "fsync,fdatasync,rename,renameat,renameat2");
            ASSERT_TRUE(tracer.Attached()) << "strace could not attach to the test";
            ASSERT_EQ(Run(job.kind, job.source, job.input, job.output, replacing).kind, JobOutcome::Kind::Succeeded);
            calls = tracer.Stop();
        }
        std::printf("%s job:\n%s", job.what, calls.c_str());
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; at < calls.size(); at = end + 1) {
            end = calls.find('\n', at);
            if (end == std::string::npos)
                end = calls.size();
            lines.push_back(calls.substr(at, end - at));
        }
        const std::string name = job.output.substr(job.output.rfind('/') + 1);
        const auto first = [&](const std::function<bool(const std::string&)>& matches) {
            const auto it = std::find_if(lines.begin(), lines.end(), matches);
            return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
        };
        const int rename = first([&](const std::string& line) {
            return line.starts_with("rename") && line.find("\"" + name + ".vandrel-") != std::string::npos &&
                   line.find("\"" + name + "\"") != std::string::npos && line.ends_with("= 0");
        });
        const int fileFlushed = first([&](const std::string& line) {
            return (line.starts_with("fsync(") || line.starts_with("fdatasync(")) &&
                   line.find("/" + name + ".vandrel-") != std::string::npos && line.ends_with("= 0");
        });
        ASSERT_GE(rename, 0) << "no rename of the temporary onto " << name;
        // The folder as the rename names it: "renameat2(4</its/path>, ...".
        const std::string& renamed = lines[static_cast<std::size_t>(rename)];
        const std::size_t open = renamed.find('(') + 1;
        const std::string folder = renamed.substr(open, renamed.find(", \"") - open);
        const auto folderFlushedAt = [&](const std::string& line) {
            return line.starts_with("fsync(" + folder + ")") && line.ends_with("= 0");
        };
        EXPECT_GE(fileFlushed, 0) << "the new file is never flushed";
        EXPECT_LT(fileFlushed, rename) << "the new file is flushed only after it took the name";
        EXPECT_TRUE(std::any_of(lines.begin() + rename + 1, lines.end(), folderFlushedAt))
            << "the folder is not flushed after the rename";
    }
}

TEST_F(EndToEnd, DataMovedBeyondTheDefaultWindowIsFoundAndTheStockDecoderRebuildsIt)
{
    const test::SwappedHalves pair = test::SwappedHalvesOf(40 << 20, 16);
    WriteFile(original, pair.original);
    WriteFile(target, pair.target);
    const std::string ours = files / "ours.delta";
    const std::string best = files / "best.delta";

    const JobOutcome made = Run(JobKind::MakePatch, original, target, ours);
    ASSERT_EQ(made.kind, JobOutcome::Kind::Succeeded) << made.errorText;
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-B", std::to_string(pair.original.size()), "-s",
                                                     original, target, best}),
              0);
    const std::size_t oursSize = ReadFile(ours).size();
    const std::size_t bestSize = ReadFile(best).size();
    EXPECT_LE(oursSize, bestSize * 11 / 10) << "ours " << oursSize << ", best " << bestSize;
    EXPECT_LT(oursSize, std::size_t{1} << 20) << "the moved halves were found, not stored again";

    // Plain VCDIFF: the stock decoder's usual command, with its default window.
    EXPECT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-d", "-s", original, ours, files / "by-stock.iso"}), 0);
    EXPECT_TRUE(ReadFile(files / "by-stock.iso") == pair.target);
}

// Before it passes a larger window the job looks at where the target keeps
// the original's data; stopping that look ends the job as cancelled, with
// nothing written and the encoder never started.
TEST_F(EndToEnd, StopWhileTheJobLooksAtTheDataCancelsItAndLeavesNothing)
{
    const std::string bytes = test::DistinctBytes(72 << 20, 21);
    const std::size_t tenth = bytes.size() / 10;
    WriteFile(original, bytes);
    WriteFile(target, bytes.substr(0, tenth) + bytes.substr(2 * tenth) + bytes.substr(tenth, tenth));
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
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(test::Exists(work + "Xdelta.exe")) << "the encoder was never written out, let alone started";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(files.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), 2u) << "only the two inputs";
}

// Compressed inputs: a `gzip` first on PATH that records each start, so that
// any decompressor the encoder started would leave its marker.
class CompressedFiles : public EndToEnd {
protected:
    TempDir bin;
    std::string marker = bin / "gzip-ran";
    std::string originalGz = original + ".gz";
    std::string targetGz = target + ".gz";
    std::optional<test::ScopedEnv> path;

    void SetUp() override
    {
        EndToEnd::SetUp();
        for (const std::string& file : {original, target})
            ASSERT_EQ(test::RunProgram("/bin/gzip", {"-9", "-k", "-f", file}), 0);
        WriteFile(bin / "gzip", "#!/bin/sh\necho \"$*\" >>'" + marker + "'\nexit 1\n");
        ::chmod((bin / "gzip").c_str(), 0755);
    }

    void RecordingGzipFirstOnPath() { path.emplace("PATH", bin.path() + ":" + std::getenv("PATH")); }
    bool GzipRan() const { return ::access(marker.c_str(), F_OK) == 0; }
};

TEST_F(CompressedFiles, AreDeltaCodedByteForByteWithoutNoticeAndCrossWithTheStockEncoder)
{
    RecordingGzipFirstOnPath();
    const std::string patch = files / "gz.delta";
    const JobOutcome made = Run(JobKind::MakePatch, originalGz, targetGz, patch);
    EXPECT_EQ(made.kind, JobOutcome::Kind::Succeeded) << "error text: " << made.errorText;
    EXPECT_EQ(Run(JobKind::ApplyPatch, originalGz, patch, files / "rebuilt.gz").kind, JobOutcome::Kind::Succeeded);
    EXPECT_EQ(ReadFile(files / "rebuilt.gz"), ReadFile(targetGz)) << "the gzip -9 target comes back byte for byte";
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
    EXPECT_TRUE(GzipRan()) << "the stock encoder found the recording gzip";
}

TEST_F(CompressedFiles, APatchWhoseHeaderClaimsGzipStartsNoProgram)
{
    // The stock encoder decompresses .gz inputs and marks the patch for recompression ("G").
    const std::string patch = files / "claims-gzip.delta";
    ASSERT_EQ(test::RunProgram(test::kStockXdelta3, {"-f", "-e", "-s", originalGz, targetGz, patch}), 0);
    ASSERT_NE(ReadFile(patch).find("/G/"), std::string::npos) << "the header claims external compression";
    RecordingGzipFirstOnPath();

    // Against the plain original the patch decodes to the plain target; it is not recompressed.
    const JobOutcome outcome = Run(JobKind::ApplyPatch, original, patch, files / "out.gz");
    EXPECT_EQ(outcome.kind, JobOutcome::Kind::ErrorText);
    EXPECT_EQ(outcome.errorText, "xdelta3: warning: external support not compiled: original input was compressed: gzip");
    EXPECT_FALSE(GzipRan()) << ReadFile(marker);
}

} // namespace
} // namespace vandrel
