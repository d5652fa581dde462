// Disc images: patch size, make time, apply time and the encoder's peak memory
// of Vandrel's job against the stock xdelta3 run directly, once with its
// default source window and once with -B set to the original's size (the
// best this encoder can do), on generated images of "files".
//
//   bench_disc_image [--repeats N] [--default-rounds N] [--look-only] [--checks] [--cases insert,reorder,inplace] [SIZE]
//
// SIZE is the original image's size (K/M/G suffix), 1G when not given. The
// cases:
//   insert   the new version inserts a fifth of the image's size of new files
//            after the first sixteenth: everything after it moves that far;
//   reorder  the image's files in eight groups, the groups in another order;
//   inplace  the same files at the same places, 4 KiB rewritten every 8 MiB
//            (the encoder's default window already suffices).
// --look-only times only the job's look at where the target keeps the
// original's data (what decides whether a larger window is worth it), from
// the page cache, N rounds per case.
// --checks times instead what the job's own checks cost: make with the
// made patch's trial against make without it, today's job (LZMA always,
// XDELTA="-S lzma") against the job that leaves LZMA out where it does not
// pay, and the apply command with both digests checked beside the decoder
// against the job alone on the same patch.
// The runs take turns, in reverse order every other round. --default-rounds
// keeps the slow default-window run to the first N rounds (0: not at all).
// Every input comes from a fixed seed: the same SIZE gives the same bytes.
// Peak memory is the largest resident set of the job's processes (wait4).
// Vandrel's job also runs with its flush to the disk turned off in the bench
// (flush_switch.h), so that the cost of the flush before the rename shows.

#include "bench_page.h"
#include "bench_support.h"
#include "flush_switch.h"

#include "engine/integrity/armor_header.h"
#include "engine/commands/commands.h"
#include "engine/tuning/data_placement.h"
#include "engine/integrity/file_digest.h"
#include "engine/job/run_patch_job.h"
#include "engine/platform/paths.h"
#include "engine/platform/platform.h"
#include "engine/tuning/source_window.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vandrel;
using namespace vandrel::bench;

namespace {

constexpr std::uint64_t kSector = 2048;

// splitmix64: fast, and the same stream from the same seed everywhere.
struct Random {
    std::uint64_t state;
    std::uint64_t Next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }
};

// One file of an image: its content comes from its own seed, so that the
// same file holds the same bytes wherever the new version puts it.
struct ImageFile {
    std::uint64_t seed;
    std::uint64_t size;  // whole sectors
};

using Layout = std::vector<ImageFile>;

std::uint64_t TotalSize(const Layout& layout)
{
    std::uint64_t total = 0;
    for (const ImageFile& file : layout)
        total += file.size;
    return total;
}

// Files of 256 KiB to 24 MiB until `size` is reached; the last one is cut.
Layout FilesOf(std::uint64_t size, std::uint64_t seed)
{
    Random random{seed};
    Layout layout;
    std::uint64_t total = 0;
    while (total < size) {
        std::uint64_t length = (256 * 1024 + random.Below(24 * kMiB - 256 * 1024)) / kSector * kSector;
        length = std::min(length, size - total);
        layout.push_back({random.Next(), length});
        total += length;
    }
    return layout;
}

void WriteImage(const Layout& layout, const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        throw std::runtime_error("cannot write " + path);
    std::vector<std::uint64_t> buffer(kMiB / 8);
    for (const ImageFile& file : layout) {
        Random random{file.seed};
        for (std::uint64_t done = 0; done < file.size;) {
            const std::uint64_t chunk = std::min<std::uint64_t>(kMiB, file.size - done);
            for (std::uint64_t& word : buffer)
                word = random.Next();
            if (std::fwrite(buffer.data(), 1, chunk, out) != chunk)
                throw std::runtime_error("cannot write " + path);
            done += chunk;
        }
    }
    if (std::fclose(out) != 0)
        throw std::runtime_error("cannot write " + path);
}

struct Case {
    const char* name;
    Layout original;
    Layout target;
    // Bytes rewritten in place after the target is written: offset, seed.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> rewrites;
};

Case InsertCase(std::uint64_t size)
{
    Case c{"insert", FilesOf(size, 1), {}, {}};
    const std::uint64_t insertAt = size / 16;
    std::uint64_t at = 0;
    std::size_t i = 0;
    for (; i < c.original.size() && at < insertAt; ++i) {
        c.target.push_back(c.original[i]);
        at += c.original[i].size;
    }
    for (const ImageFile& file : FilesOf(size / 5, 2))
        c.target.push_back(file);
    c.target.insert(c.target.end(), c.original.begin() + static_cast<std::ptrdiff_t>(i), c.original.end());
    return c;
}

Case ReorderCase(std::uint64_t size)
{
    Case c{"reorder", FilesOf(size, 3), {}, {}};
    // Eight groups of neighbouring files; every group lands elsewhere.
    constexpr std::array<int, 8> order{5, 2, 7, 0, 6, 3, 1, 4};
    const std::size_t n = c.original.size();
    for (int group : order) {
        const std::size_t from = n * static_cast<std::size_t>(group) / order.size();
        const std::size_t to = n * static_cast<std::size_t>(group + 1) / order.size();
        c.target.insert(c.target.end(), c.original.begin() + static_cast<std::ptrdiff_t>(from),
                        c.original.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return c;
}

Case InPlaceCase(std::uint64_t size)
{
    Case c{"inplace", FilesOf(size, 4), {}, {}};
    c.target = c.original;
    Random random{5};
    for (std::uint64_t block = 0; block + 8 * kMiB <= size; block += 8 * kMiB)
        c.rewrites.push_back({block + random.Below(8 * kMiB - 4096), random.Next()});
    return c;
}

void RewriteInPlace(const std::string& path, const Case& c)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    std::array<std::uint64_t, 512> bytes{};
    for (const auto& [offset, seed] : c.rewrites) {
        Random random{seed};
        for (std::uint64_t& word : bytes)
            word = random.Next();
        if (::pwrite(fd, bytes.data(), sizeof bytes, static_cast<off_t>(offset)) != static_cast<ssize_t>(sizeof bytes))
            throw std::runtime_error("cannot rewrite " + path);
    }
    ::close(fd);
}

// The case's original and new image, written to `original` and `target`.
void WriteCaseImages(const Case& c, const std::string& original, const std::string& target)
{
    WriteImage(c.original, original);
    WriteImage(c.target, target);
    if (!c.rewrites.empty())
        RewriteInPlace(target, c);
}

struct Measured {
    double seconds = 0;
    std::uint64_t peakBytes = 0;
};

// Runs `work` in a child process and measures it: the wall time and the
// largest resident set among the child and every process below it.
Measured InChild(const std::function<int()>& work)
{
    std::fflush(nullptr);
    const Stopwatch watch;
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        ::_exit(work());
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("wait4 failed");
    }
    Measured m{watch.Milliseconds() / 1000.0, static_cast<std::uint64_t>(usage.ru_maxrss) * 1024};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("a measured run failed");
    return m;
}

Measured Stock(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{STOCK_XDELTA3, "-f"};
    argv.insert(argv.end(), args.begin(), args.end());
    return InChild([&] { return SpawnAndWait(argv, {}).exitCode; });
}

Measured VandrelJob(JobKind kind, const std::string& work, const std::string& source, const std::string& input,
                    const std::string& output, bool flushing)
{
    return InChild([&] {
        bench::SetFlushing(flushing);
        JobRequest request{kind, source, input, output, platform::FileExists(output), work, EncoderPath()};
        request.replacing = platform::StampOfFile(output);
        DeleteScratchFiles(work, StartCleanUp());
        bool succeeded = false;
        RunPatchJob(request, [&](const JobOutcome& o) { succeeded = o.kind == JobOutcome::Kind::Succeeded; });
        return succeeded ? 0 : 1;
    });
}

enum Run { kVandrel, kStockDefault, kStockBest, kVandrelWithoutFlush, kRuns };
constexpr const char* kRunNames[kRuns] = {"Vandrel job", "xdelta3 default", "xdelta3 -B size", "Vandrel no flush"};

struct Result {
    std::uint64_t patchBytes = 0;
    std::vector<double> make, apply;
    std::uint64_t makePeak = 0, applyPeak = 0;
};

double MedianOf(const std::vector<double>& v) { return Median(v); }
double MinOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

struct CaseResult {
    std::string name;
    Result runs[kRuns];
    Measured applyWithWindow;  // the stock decoder given -B on the best patch
};

CaseResult Measure(const Case& c, int repeats, int defaultRounds, const std::string& folder, const std::string& work)
{
    const std::string original = folder + "original.iso";
    const std::string target = folder + "target.iso";
    std::fprintf(stderr, "%s: writing the images\n", c.name);
    WriteCaseImages(c, original, target);
    const std::uint64_t size = TotalSize(c.original);
    const std::string window = std::to_string(std::min(size, kLargestSourceWindow));

    CaseResult result{c.name, {}, {}};
    std::string patch[kRuns];
    for (int r = 0; r < kRuns; ++r)
        patch[r] = folder + "patch-" + std::to_string(r) + ".delta";
    const std::string rebuilt = folder + "rebuilt.iso";
    for (int round = 0; round < repeats; ++round) {
        for (int turn = 0; turn < kRuns; ++turn) {
            const int r = round % 2 == 0 ? turn : kRuns - 1 - turn;
            if (r == kStockDefault && round >= defaultRounds)
                continue;
            platform::DeleteFileQuietly(patch[r]);
            ::sync();
            const bool vandrel = r == kVandrel || r == kVandrelWithoutFlush;
            const Measured made = vandrel ? VandrelJob(JobKind::MakePatch, work, original, target, patch[r], r == kVandrel)
                                  : r == kStockDefault ? Stock({"-e", "-s", original, target, patch[r]})
                                                       : Stock({"-e", "-B", window, "-s", original, target, patch[r]});
            platform::DeleteFileQuietly(rebuilt);
            ::sync();
            const Measured applied = vandrel ? VandrelJob(JobKind::ApplyPatch, work, original, patch[r], rebuilt,
                                                          r == kVandrel)
                                             : Stock({"-d", "-s", original, patch[r], rebuilt});
            if (!SameContent(rebuilt, target))
                throw std::runtime_error(std::string(c.name) + ": " + kRunNames[r] + " did not rebuild the target");
            Result& out = result.runs[r];
            out.patchBytes = platform::FileSize(patch[r]).value_or(0);
            out.make.push_back(made.seconds);
            out.apply.push_back(applied.seconds);
            out.makePeak = std::max(out.makePeak, made.peakBytes);
            out.applyPeak = std::max(out.applyPeak, applied.peakBytes);
            std::fprintf(stderr, "  %-8s %-16s round %d: patch %llu, make %.2f s, apply %.2f s, peak %.0f MiB\n",
                         c.name, kRunNames[r], round + 1, static_cast<unsigned long long>(out.patchBytes),
                         made.seconds, applied.seconds, made.peakBytes / double(kMiB));
        }
    }
    // Does a window help the decoder? The best patch, applied with -B as well.
    platform::DeleteFileQuietly(rebuilt);
    ::sync();
    result.applyWithWindow = Stock({"-d", "-B", window, "-s", original, patch[kStockBest], rebuilt});
    if (!SameContent(rebuilt, target))
        throw std::runtime_error(std::string(c.name) + ": apply with -B did not rebuild the target");

    for (const std::string& file : {original, target, rebuilt, patch[0], patch[1], patch[2], patch[3]})
        platform::DeleteFileQuietly(file);
    return result;
}

// The checks' runs: make-patch jobs, and the apply of one armored patch.
enum CheckRun { kMakeToday, kMakeJob, kMakeProven, kApplyJob, kApplyCommand, kCheckRuns };
constexpr const char* kCheckRunNames[kCheckRuns] = {"make, LZMA always", "make", "make + trial", "apply job",
                                                    "apply + digests"};

// One make-patch job in a child process: with the target's digest it tries
// the made patch and writes the armored header, as the command does.
Measured MakeJob(const std::string& work, const std::string& original, const std::string& target,
                 const std::string& patch, const std::string& lzmaAlways, const std::string* header,
                 const std::string* targetDigest)
{
    return InChild([&] {
        if (!lzmaAlways.empty())
            ::setenv("XDELTA", lzmaAlways.c_str(), 1);
        JobRequest request{JobKind::MakePatch, original, target, patch, false, work, EncoderPath()};
        if (header != nullptr)
            request.applicationHeader = *header;
        if (targetDigest != nullptr)
            request.targetDigest = *targetDigest;
        DeleteScratchFiles(work, StartCleanUp());
        bool succeeded = false;
        RunPatchJob(request, [&](const JobOutcome& o) { succeeded = o.kind == JobOutcome::Kind::Succeeded; });
        return succeeded ? 0 : 1;
    });
}

Measured ApplyCommand(const std::string& folder, const std::string& original, const std::string& patch,
                      const std::string& output)
{
    return InChild([&] {
        BenchPage page;
        page.fields[0] = original;
        page.fields[1] = patch;
        page.fields[2] = output;
        RunApplyPatchCommand(page, CommandContext{folder, EncoderPath(), folder});
        return page.lastMessage == output + " 应用补丁成功！" ? 0 : 1;
    });
}

void MeasureChecks(const Case& c, int repeats, const std::string& folder, const std::string& work)
{
    const std::string original = folder + "original.iso";
    const std::string target = folder + "target.iso";
    std::fprintf(stderr, "%s: writing the images\n", c.name);
    WriteCaseImages(c, original, target);
    const std::string paths[2] = {original, target};
    const auto hashed = HashFiles(paths, {});
    if (!hashed || !(*hashed)[0].digest || !(*hashed)[1].digest)
        throw std::runtime_error("cannot hash the images");
    const std::string header = ArmoredHeader(NamePart(target, HostPathSyntax()), *(*hashed)[1].digest,
                                             NamePart(original, HostPathSyntax()), *(*hashed)[0].digest);
    const std::string& targetDigest = *(*hashed)[1].digest;
    // LZMA always is only compared where the new data is random.
    const bool withToday = std::string(c.name) == "insert";

    std::vector<double> seconds[kCheckRuns];
    std::uint64_t bytes[kCheckRuns] = {};
    const std::string patch[3] = {folder + "today.delta", folder + "job.delta", folder + "proven.delta"};
    const std::string rebuilt = folder + "rebuilt.iso";
    for (int round = 0; round < repeats; ++round) {
        for (int turn = 0; turn < kCheckRuns; ++turn) {
            const int r = round % 2 == 0 ? turn : kCheckRuns - 1 - turn;
            if (r == kMakeToday && !withToday)
                continue;
            // The applies need the armored patch of this round's trial run.
            const int run = r >= kApplyJob && !platform::FileExists(patch[kMakeProven]) ? kMakeProven : r;
            Measured m;
            ::sync();
            if (run <= kMakeProven) {
                platform::DeleteFileQuietly(patch[run]);
                m = MakeJob(work, original, target, patch[run], run == kMakeToday ? "-S lzma" : "",
                            run == kMakeProven ? &header : nullptr, run == kMakeProven ? &targetDigest : nullptr);
                bytes[run] = platform::FileSize(patch[run]).value_or(0);
            } else {
                platform::DeleteFileQuietly(rebuilt);
                m = run == kApplyJob ? VandrelJob(JobKind::ApplyPatch, work, original, patch[kMakeProven], rebuilt, true)
                                     : ApplyCommand(folder, original, patch[kMakeProven], rebuilt);
                if (!SameContent(rebuilt, target))
                    throw std::runtime_error(std::string(c.name) + ": " + kCheckRunNames[run] + " did not rebuild the target");
            }
            seconds[run].push_back(m.seconds);
            std::fprintf(stderr, "  %-8s %-18s round %d: %.2f s\n", c.name, kCheckRunNames[run], round + 1, m.seconds);
            if (run != r)
                --turn;  // the apply it stood in for comes next
        }
    }
    const auto ratio = [&](int a, int b) {
        std::printf("%.3f (%.3f)", MedianOf(seconds[a]) / MedianOf(seconds[b]), MinOf(seconds[a]) / MinOf(seconds[b]));
    };
    std::printf("%-8s", c.name);
    for (int r = 0; r < kCheckRuns; ++r) {
        if (!seconds[r].empty())
            std::printf("  %s %.2f s (%.2f)", kCheckRunNames[r], MedianOf(seconds[r]), MinOf(seconds[r]));
    }
    std::printf("\n%-8s make + trial / make: ", c.name);
    ratio(kMakeProven, kMakeJob);
    std::printf("; apply + digests / apply job: ");
    ratio(kApplyCommand, kApplyJob);
    if (withToday) {
        std::printf("; make / make LZMA always: ");
        ratio(kMakeJob, kMakeToday);
        std::printf(", patch %llu / %llu = %.4f", static_cast<unsigned long long>(bytes[kMakeJob]),
                    static_cast<unsigned long long>(bytes[kMakeToday]), double(bytes[kMakeJob]) / double(bytes[kMakeToday]));
    }
    std::printf("\n");
    std::fflush(stdout);
    for (const std::string& file : {original, target, rebuilt, patch[0], patch[1], patch[2]})
        platform::DeleteFileQuietly(file);
}

// Times TargetDataPlacement on the case's images, which the writing has
// just left in the page cache.
void TimeTheLook(const Case& c, int repeats, const std::string& folder)
{
    const std::string original = folder + "original.iso";
    const std::string target = folder + "target.iso";
    WriteCaseImages(c, original, target);
    std::vector<double> ms;
    DataPlacement verdict = DataPlacement::Unknown;
    for (int round = 0; round < repeats; ++round) {
        const Stopwatch watch;
        verdict = TargetDataPlacement(original, target);
        ms.push_back(watch.Milliseconds());
    }
    constexpr const char* kVerdicts[] = {"nearby: default window", "moved far: larger window", "unknown", "stopped"};
    std::printf("%-8s %-26s look %.1f ms (min %.1f) over %d rounds\n", c.name, kVerdicts[static_cast<int>(verdict)],
                Median(ms), *std::min_element(ms.begin(), ms.end()), repeats);
    for (const std::string& file : {original, target})
        platform::DeleteFileQuietly(file);
}

void Print(const std::vector<CaseResult>& results, std::uint64_t size, int repeats, std::uint64_t budget)
{
    std::printf("\ndisc image %llu MiB, %d round(s), medians (minima); memory budget %.0f MiB "
                "(half of MemAvailable at the start)\n",
                static_cast<unsigned long long>(size / kMiB), repeats, budget / double(kMiB));
    std::printf("%-8s %-16s %14s %10s %10s %10s %10s %9s %9s %11s\n", "case", "run", "patch bytes", "make s",
                "(min)", "apply s", "(min)", "make MiB", "apply MiB", "size/best");
    for (const CaseResult& c : results) {
        const Result& best = c.runs[kStockBest];
        for (int r = 0; r < kRuns; ++r) {
            const Result& x = c.runs[r];
            if (x.make.empty()) {
                std::printf("%-8s %-16s not run\n", c.name.c_str(), kRunNames[r]);
                continue;
            }
            std::printf("%-8s %-16s %14llu %10.2f %10.2f %10.2f %10.2f %9.0f %9.0f %11.3f\n", c.name.c_str(),
                        kRunNames[r], static_cast<unsigned long long>(x.patchBytes), MedianOf(x.make), MinOf(x.make),
                        MedianOf(x.apply), MinOf(x.apply), x.makePeak / double(kMiB), x.applyPeak / double(kMiB),
                        double(x.patchBytes) / double(best.patchBytes));
        }
        std::printf("%-8s %-16s %14s %10s %10s %10.2f %10s %9s %9.0f\n", c.name.c_str(), "xdelta3 -d -B", "", "", "",
                    c.applyWithWindow.seconds, "", "", c.applyWithWindow.peakBytes / double(kMiB));
    }
    // The flush before the rename: Vandrel's job with it against without it.
    std::printf("\nflush cost (with / without), medians (minima)\n");
    for (const CaseResult& c : results) {
        const Result& with = c.runs[kVandrel];
        const Result& without = c.runs[kVandrelWithoutFlush];
        std::printf("%-8s make %.3f (%.3f), apply %.3f (%.3f)\n", c.name.c_str(),
                    MedianOf(with.make) / MedianOf(without.make), MinOf(with.make) / MinOf(without.make),
                    MedianOf(with.apply) / MedianOf(without.apply), MinOf(with.apply) / MinOf(without.apply));
    }
    std::printf("\ntargets\n");
    for (const CaseResult& c : results) {
        const Result& v = c.runs[kVandrel];
        const bool moved = c.name != "inplace";
        const Result& base = c.runs[moved ? kStockBest : kStockDefault];
        if (base.make.empty())
            continue;
        const double sizeRatio = double(v.patchBytes) / double(base.patchBytes);
        const double timeRatio = MedianOf(v.make) / MedianOf(base.make);
        const double minRatio = MinOf(v.make) / MinOf(base.make);
        const double sizeLimit = moved ? 1.02 : 1.01;
        std::printf("%-8s against %-16s size %.3f (<= %.2f: %s), make time %.3f, minima %.3f (<= 1.05: %s), "
                    "peak %.0f MiB (budget %.0f MiB: %s)\n",
                    c.name.c_str(), kRunNames[moved ? kStockBest : kStockDefault], sizeRatio, sizeLimit,
                    sizeRatio <= sizeLimit ? "met" : "NOT met", timeRatio, minRatio,
                    timeRatio <= 1.05 ? "met" : "NOT met", v.makePeak / double(kMiB), budget / double(kMiB),
                    v.makePeak <= budget ? "met" : "NOT met");
    }
}

} // namespace

int main(int argc, char** argv)
{
    try {
        std::uint64_t size = 1024 * kMiB;
        int repeats = 1;
        int defaultRounds = -1;
        bool lookOnly = false;
        bool checks = false;
        std::string cases = "insert,reorder,inplace";
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--repeats" && i + 1 < argc)
                repeats = std::max(1, std::atoi(argv[++i]));
            else if (arg == "--default-rounds" && i + 1 < argc)
                defaultRounds = std::max(0, std::atoi(argv[++i]));
            else if (arg == "--look-only")
                lookOnly = true;
            else if (arg == "--checks")
                checks = true;
            else if (arg == "--cases" && i + 1 < argc)
                cases = argv[++i];
            else
                size = ParseSize(arg);
        }
        if (size < 128 * kMiB)
            throw std::invalid_argument("the images need at least 128M to move data beyond the default window");

        const TempFolder scratch("vandrel-bench-disc-");
        const std::string folder = scratch.Path();
        const std::string work = GetWorkFolder(folder);
        if (ChooseEncoder(work, platform::ProgramFolder()) != EncoderChoice::BuiltIn)
            std::fprintf(stderr, "note: an external Xdelta.exe beside the program is used\n");
        platform::SetCurrentFolder(folder);
        const std::uint64_t budget = platform::AvailableMemory().value_or(0) / 2;

        std::vector<CaseResult> results;
        for (const auto& [name, make] : {std::pair<const char*, Case (*)(std::uint64_t)>{"insert", InsertCase},
                                         {"reorder", ReorderCase},
                                         {"inplace", InPlaceCase}}) {
            if (("," + cases + ",").find(std::string(",") + name + ",") == std::string::npos)
                continue;
            if (lookOnly)
                TimeTheLook(make(size), repeats, folder);
            else if (checks)
                MeasureChecks(make(size), repeats, folder, work);
            else
                results.push_back(Measure(make(size), repeats, defaultRounds < 0 ? repeats : defaultRounds, folder, work));
        }
        DeleteScratchFiles(work, StartCleanUp());
        if (!lookOnly && !checks)
            Print(results, size, repeats, budget);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_disc_image: %s\n", e.what());
        return 1;
    }
}
