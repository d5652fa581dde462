// The cost of the whole-file digests: BLAKE3 throughput on one core, and the
// make-patch and apply-patch commands (digests and checks included) against
// the same jobs run without them, in the same process on the same files.
//
//   bench_armor            256 MiB, 5 rounds
//   bench_armor SIZE_MIB [ROUNDS]

#include "bench_page.h"
#include "bench_support.h"

#include "engine/commands/commands.h"
#include "engine/integrity/file_digest.h"
#include "engine/job/run_patch_job.h"
#include "engine/job/job_progress.h"
#include "engine/platform/platform.h"
#include "engine/encoder/work_folder.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace vandrel;
using namespace vandrel::bench;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Fills the string one 64-bit word at a time from a generator seeded by `seed`, so the same size
// and seed give the same bytes. A tail shorter than 8 bytes stays zero: for size 4100, 512 words
// fill 4096 bytes and the last 4 stay '\0'.
std::string RandomBytes(std::uint64_t size, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    // The `i + 8 <= size` bound keeps each 8-byte copy inside the string.
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t word = random();
        std::copy_n(reinterpret_cast<const char*>(&word), 8, bytes.data() + i);
    }
    return bytes;
}

// A new version of the original: a few spots changed, a few runs inserted.
std::string NewVersion(std::string bytes)
{
    // A fixed seed makes the new version depend only on the input, so every run benchmarks the
    // same pair of files.
    std::mt19937_64 random(7);
    for (int i = 0; i < 4; ++i) {
        // `at` falls in 0..size-65, so the 64 inverted bytes stay inside the buffer; this needs an
        // input longer than 64 bytes.
        const std::size_t at = random() % (bytes.size() - 64);
        for (std::size_t j = 0; j < 64; ++j)
            bytes[at + j] = static_cast<char>(~bytes[at + j]);
    }
    // The flips come first, so their offsets refer to the original. Each of the four inserts adds
    // 4096 bytes (seeds 100 to 103), so the target is 16 KiB longer. The position is taken modulo
    // the current size, so no run is appended at the very end.
    for (int i = 0; i < 4; ++i)
        bytes.insert(random() % bytes.size(), RandomBytes(4096, 100 + i));
    return bytes;
}

// CPU time of the calling thread: on a shared machine, what one core really
// spent, whatever else ran on it meanwhile.
double ThreadCpuMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // For example, 2 s and 500000000 ns give 2500 ms.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// CPU time of this process's threads and of every program it has waited for
// (vandrel-cmd and the encoder under it).
double ProcessCpuMilliseconds()
{
    // Adds user and system time for the process and for its children. RUSAGE_CHILDREN counts only
    // children that have ended and been waited for, so a difference taken around a job covers the
    // processes reaped during it.
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        ::getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime})
            total += static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    }
    return total;
}

// The CPU time of the last timed run.
double g_lastCpuMs = 0;


// The job as it ran before the digests: the same script, encoder and progress.
double PlainJob(JobKind kind, const std::string& work, const std::string& source, const std::string& input,
                const std::string& output)
{
    // The encoder is taken from the work folder. Whether the output already exists and its stamp
    // are passed the same way on every call.
    JobRequest request{kind, source, input, output, platform::FileExists(output), work, work + "Xdelta.exe"};
    request.replacing = platform::StampOfFile(output);
    // Clears scratch left in the work folder by earlier jobs before the clock starts, so that
    // cleanup is not timed.
    DeleteScratchFiles(work, StartCleanUp());
    std::optional<JobOutcome> outcome;
    // The timers start after the request is built and the scratch is cleared. They take in the
    // progress tracking and the job itself.
    const double cpuStart = ProcessCpuMilliseconds();
    const Stopwatch watch;
    // The plan is sized from both files; a size that cannot be read counts as 0. The callback
    // discards the progress text.
    ProgressFollower progress(PlanFor(kind, platform::FileSize(source).value_or(0), platform::FileSize(input).value_or(0)),
                              [](const std::string&) {});
    // The first callback keeps the job's outcome. The second passes the running processes to the
    // progress follower.
    RunPatchJob(request, [&](const JobOutcome& o) { outcome = o; },
                [&](platform::RunningProcesses& running) { progress.Follow(running); });
    const double ms = watch.Milliseconds();
    g_lastCpuMs = ProcessCpuMilliseconds() - cpuStart;
    // A missing or unsuccessful outcome throws, so a failed run never adds a time.
    if (!outcome || outcome->kind != JobOutcome::Kind::Succeeded)
        throw std::runtime_error("plain job failed: " + (outcome ? outcome->errorText : std::string()));
    return ms;
}

// Runs the make-patch or apply-patch command, which includes the digests and checks, through a
// page whose first three fields hold the source, input and output. It returns the wall time and
// leaves the CPU time in g_lastCpuMs.
double Command(bool apply, const std::string& folder, const std::string& temp, const std::string& source,
               const std::string& input, const std::string& output)
{
    BenchPage page;
    page.fields[0] = source;
    page.fields[1] = input;
    page.fields[2] = output;
    const CommandContext context{folder, GetWorkFolder(temp) + "Xdelta.exe", temp};
    const double cpuStart = ProcessCpuMilliseconds();
    const Stopwatch watch;
    apply ? RunApplyPatchCommand(page, context) : RunMakePatchCommand(page, context);
    const double ms = watch.Milliseconds();
    g_lastCpuMs = ProcessCpuMilliseconds() - cpuStart;
    // Success is judged only by the page's last message: it must be exactly the output path
    // followed by the command's success text. Any other message throws.
    const std::string success = apply ? " 应用补丁成功！" : " 补丁制作成功";
    if (page.lastMessage != output + success)
        throw std::runtime_error("command failed: " + page.lastMessage);
    return ms;
}

// Prints the median and minimum ratios of with to without. For example, 1100 ms against 1000 ms
// prints a ratio of 1.100, a cost of 10%.
void Report(const char* what, const std::vector<double>& with, const std::vector<double>& without)
{
    const double minWith = *std::min_element(with.begin(), with.end());
    const double minWithout = *std::min_element(without.begin(), without.end());
    std::printf("%-34s median %8.1f ms against %8.1f ms: ratio %.3f (minima %.1f / %.1f: %.3f)\n", what, Median(with),
                Median(without), Median(with) / Median(without), minWith, minWithout, minWith / minWithout);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // SIZE is in MiB: "64" gives 67108864 bytes. A non-numeric argument makes stoull or stoi
        // throw, and the catch below reports it.
        const std::uint64_t size = (argc > 1 ? std::stoull(argv[1]) : 256) * kMiB;
        const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;

        // Throughput of the library itself, on data already in memory.
        const std::string original = RandomBytes(size, 1);
        const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(original.data()), original.size());
        std::vector<double> memoryRates, cpuRates;
        // An untimed first hash, so the timed rounds do not pay for the first pass over the
        // memory.
        Blake3Of(bytes);
        // The hash gets at least five rounds, even when fewer rounds are asked for the jobs.
        for (int i = 0; i < std::max(rounds, 5); ++i) {
            const double cpuStart = ThreadCpuMilliseconds();
            const Stopwatch watch;
            Blake3Of(bytes);
            // Dividing bytes by milliseconds times 1e6 gives GB/s: 268435456 bytes in 100 ms is
            // about 2.68 GB/s.
            memoryRates.push_back(static_cast<double>(size) / (watch.Milliseconds() * 1e6));
            cpuRates.push_back(static_cast<double>(size) / ((ThreadCpuMilliseconds() - cpuStart) * 1e6));
        }

        TempFolder folder("bench-armor-");
        TempFolder temp("bench-armor-work-");
        const std::string work = GetWorkFolder(temp.Path());
        const std::string source = folder.Path() + "original.bin";
        const std::string target = folder.Path() + "target.bin";
        WriteWholeFile(source, original);
        WriteWholeFile(target, NewVersion(original));

        // The same from a file in the page cache, as a job reads it.
        std::vector<double> fileRates;
        const std::string one[1] = {source};
        // An untimed pass that brings the source into the page cache, so the timed passes read
        // from memory.
        HashFiles(one, {});
        for (int i = 0; i < std::max(rounds, 5); ++i) {
            const Stopwatch watch;
            HashFiles(one, {});
            fileRates.push_back(static_cast<double>(size) / (watch.Milliseconds() * 1e6));
        }
        std::printf("BLAKE3, one thread, %llu MiB in memory: median %.2f GB/s (best %.2f) of wall time, "
                    "median %.2f GB/s (best %.2f) of the thread's CPU time\n",
                    static_cast<unsigned long long>(size / kMiB), Median(memoryRates),
                    *std::max_element(memoryRates.begin(), memoryRates.end()), Median(cpuRates),
                    *std::max_element(cpuRates.begin(), cpuRates.end()));
        std::printf("BLAKE3 from a cached file: median %.2f GB/s (best %.2f) of wall time\n", Median(fileRates),
                    *std::max_element(fileRates.begin(), fileRates.end()));

        // Separate paths for each side, so neither job replaces the other's file.
        const std::string plainPatch = folder.Path() + "plain.delta";
        const std::string armoredPatch = folder.Path() + "armored.delta";
        const std::string plainOut = folder.Path() + "plain.out";
        const std::string armoredOut = folder.Path() + "armored.out";
        // Warm-up: the page cache, the encoder written out, the patch to apply.
        PlainJob(JobKind::MakePatch, work, source, target, plainPatch);
        Command(false, folder.Path(), temp.Path(), source, target, armoredPatch);

        std::vector<double> makeWith, makeWithout, applyWith, applyWithout;
        std::vector<double> makeWithCpu, makeWithoutCpu, applyWithCpu, applyWithoutCpu;
        for (int i = 0; i < rounds; ++i) {
            // Take turns going first; every output is written fresh.
            for (int k = 0; k < 2; ++k) {
                // Round 0 runs the armored side first, round 1 the plain side first, and so on.
                // This spreads any advantage of going second over both sides.
                const bool armored = (i + k) % 2 == 0;
                // Deleting the output makes each run write a new file. The sync pushes out dirty
                // pages beforehand, so one run's writeback does not fall into the next run's time.
                platform::DeleteFileQuietly(armored ? armoredPatch : plainPatch);
                ::sync();
                if (armored) {
                    makeWith.push_back(Command(false, folder.Path(), temp.Path(), source, target, armoredPatch));
                    makeWithCpu.push_back(g_lastCpuMs);
                } else {
                    makeWithout.push_back(PlainJob(JobKind::MakePatch, work, source, target, plainPatch));
                    makeWithoutCpu.push_back(g_lastCpuMs);
                }
            }
            for (int k = 0; k < 2; ++k) {
                const bool armored = (i + k) % 2 == 0;
                platform::DeleteFileQuietly(armored ? armoredOut : plainOut);
                ::sync();
                // Both apply the same armored patch: one with both checks, one without any.
                if (armored) {
                    applyWith.push_back(Command(true, folder.Path(), temp.Path(), source, armoredPatch, armoredOut));
                    applyWithCpu.push_back(g_lastCpuMs);
                } else {
                    // The plain apply also reads the armored patch. Both sides then decode the
                    // same patch and differ only in the checks.
                    applyWithout.push_back(PlainJob(JobKind::ApplyPatch, work, source, armoredPatch, plainOut));
                    applyWithoutCpu.push_back(g_lastCpuMs);
                }
            }
            std::fprintf(stderr, "  round %d/%d: make %.0f / %.0f ms, apply %.0f / %.0f ms\n", i + 1, rounds,
                         makeWith.back(), makeWithout.back(), applyWith.back(), applyWithout.back());
        }
        // Only the outputs of the last round are compared with the target.
        if (!SameContent(armoredOut, target) || !SameContent(plainOut, target))
            throw std::runtime_error("a rebuilt file differs from the target");
        std::printf("%llu MiB, %d rounds (with digests against without):\n",
                    static_cast<unsigned long long>(size / kMiB), rounds);
        Report("make-patch, digests of both files", makeWith, makeWithout);
        Report("apply-patch, original and output", applyWith, applyWithout);
        // The CPU-time ratios repeat the reports from g_lastCpuMs, which also counts the children
        // that were waited for.
        std::printf("CPU time, the program and the encoder it ran (unaffected by waiting for a busy core):\n");
        Report("make-patch, digests of both files", makeWithCpu, makeWithoutCpu);
        Report("apply-patch, original and output", applyWithCpu, applyWithoutCpu);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_armor: %s\n", error.what());
        return 1;
    }
    return 0;
}
