// Times a whole patch job (job script, encoder written out, vandrel-cmd,
// outcome files) against the stock xdelta3 run directly on the same files,
// once as a plain wait and once following the job's progress the way the
// window does (a tick every few tens of milliseconds, I/O sampled a few
// times a second), so that the cost of following it shows; and once more
// with the flush to the disk before the output takes its name turned off in
// the bench (flush_switch.h), so that the flush's own cost shows; and once
// making patches that carry the target's digest, which are then decoded once
// before they are kept, against the same job without that trial, so that
// the trial's cost shows ("make with proof / make without").
//
//   bench_job                 1 KiB and 256 MiB
//   bench_job --quick         1 KiB and 4 MiB
//   bench_job [--repeats N] SIZE...   sizes in bytes, with an optional K/M/G suffix
//
// BENCH_JOB_SIZES (e.g. "1K,16M") stands in for the sizes when none are given.

#include "bench_support.h"
#include "flush_switch.h"

#include "engine/integrity/file_digest.h"
#include "engine/job/run_patch_job.h"
#include "engine/job/job_progress.h"
#include "engine/integrity/patch_proof.h"
#include "engine/platform/platform.h"
#include "engine/encoder/encoder_choice.h"
#include "engine/encoder/work_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

using namespace vandrel;
using namespace vandrel::bench;

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

struct Options {
    std::vector<std::uint64_t> sizes;
    int repeats = 0; // 0: chosen by size
};

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            options.sizes = {kKiB, 4 * kMiB};
        } else if (arg == "--repeats" && i + 1 < argc) {
            options.repeats = std::stoi(argv[++i]);
            if (options.repeats <= 0)
                throw std::invalid_argument("--repeats must be positive");
        } else {
            options.sizes.push_back(ParseSize(arg));
        }
    }
    if (options.sizes.empty()) {
        if (const char* env = std::getenv("BENCH_JOB_SIZES"); env && *env) {
            std::string list = env;
            std::size_t start = 0;
            while (start <= list.size()) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                if (comma > start)
                    options.sizes.push_back(ParseSize(list.substr(start, comma - start)));
                start = comma + 1;
            }
        }
    }
    if (options.sizes.empty())
        options.sizes = {kKiB, 256 * kMiB};
    return options;
}

int RepeatsFor(std::uint64_t size, const Options& options)
{
    if (options.repeats > 0)
        return options.repeats;
    if (size <= kMiB)
        return 20;
    // A large round takes seconds, and disk writes on a shared machine vary
    // a lot from one to the next; seven keep the median steady enough.
    return 7;
}

// Random original; the target changes a few spots of it and inserts a few
// runs of new bytes, the typical shape of a new version of a file.
void WriteInputs(std::uint64_t size, const std::string& originalPath, const std::string& targetPath)
{
    std::mt19937_64 random(size);
    std::string original(size, '\0');
    for (char& c : original)
        c = static_cast<char>(random());

    std::string target = original;
    const std::size_t spots = 4;
    const std::size_t changeLength = std::max<std::size_t>(1, std::min<std::uint64_t>(64, size / 256));
    const std::size_t insertLength = std::max<std::size_t>(1, std::min<std::uint64_t>(4096, size / 64));
    for (std::size_t i = 0; i < spots; ++i) {
        const std::size_t at = random() % (target.size() - changeLength);
        for (std::size_t j = 0; j < changeLength; ++j)
            target[at + j] = static_cast<char>(~target[at + j]);
    }
    for (std::size_t i = 0; i < spots; ++i) {
        std::string inserted(insertLength, '\0');
        for (char& c : inserted)
            c = static_cast<char>(random());
        target.insert(random() % target.size(), inserted);
    }
    WriteWholeFile(originalPath, original);
    WriteWholeFile(targetPath, target);
}

struct EngineRunner {
    std::string workFolder;
    bool followProgress = false;
    // Make-patch: the patch is decoded once and checked against the target's
    // digest, and the original's digest confirmed after, both hashed before
    // the timed run.
    bool prove = false;

    double Run(JobKind kind, const std::string& source, const std::string& input, const std::string& output) const
    {
        JobRequest request;
        request.kind = kind;
        request.sourcePath = source;
        request.inputPath = input;
        request.outputPath = output;
        request.overwrite = platform::FileExists(output);
        request.replacing = platform::StampOfFile(output);
        request.workFolder = workFolder;
        request.encoderPath = EncoderPath();

        // Both digests, as the command hashes them before the job: the
        // target's for the trial, the original's confirmed after it.
        if (prove && kind == JobKind::MakePatch) {
            const std::string inputs[2] = {source, input};
            const auto hashed = HashFiles(inputs, {});
            if (!hashed || !(*hashed)[0].digest || !(*hashed)[1].digest)
                throw std::runtime_error("cannot hash " + source + " or " + input);
            // BENCH_NO_CONFIRM=1: the trial alone, to tell its cost from the confirmation's.
            if (!std::getenv("BENCH_NO_CONFIRM"))
                request.sourceDigest = *(*hashed)[0].digest;
            request.targetDigest = *(*hashed)[1].digest;
        }
        DeleteScratchFiles(workFolder, StartCleanUp());
        std::optional<JobOutcome> outcome;
        const Stopwatch watch;
        if (followProgress) {
            ProgressFollower progress(
                PlanFor(kind, platform::FileSize(source).value_or(0), platform::FileSize(input).value_or(0)),
                [](const std::string&) {});
            RunPatchJob(request, [&](const JobOutcome& o) { outcome = o; },
                        [&](platform::RunningProcesses& running) { progress.Follow(running); });
        } else {
            RunPatchJob(request, [&](const JobOutcome& o) { outcome = o; });
        }
        const double ms = watch.Milliseconds();

        if (!outcome || outcome->kind != JobOutcome::Kind::Succeeded) {
            throw std::runtime_error("engine job failed" +
                                     (outcome && !outcome->errorText.empty() ? ": " + outcome->errorText
                                                                             : std::string()));
        }
        return ms;
    }
};

double RunStock(JobKind kind, const std::string& source, const std::string& input, const std::string& output)
{
    const std::vector<std::string> args{STOCK_XDELTA3, "-f", kind == JobKind::MakePatch ? "-e" : "-d",
                                        "-s", source, input, output};
    const Stopwatch watch;
    const ProcessResult result = SpawnAndWait(args, {});
    const double ms = watch.Milliseconds();
    if (result.exitCode != 0)
        throw std::runtime_error("stock xdelta3 failed with status " + std::to_string(result.exitCode));
    return ms;
}

struct Row {
    std::uint64_t size;
    const char* mode;
    double engineMs;
    double stockMs;
    double engineMinMs;
    double stockMinMs;
};

std::string SizeText(std::uint64_t size)
{
    if (size % kMiB == 0)
        return std::to_string(size / kMiB) + " MiB";
    if (size % kKiB == 0)
        return std::to_string(size / kKiB) + " KiB";
    return std::to_string(size) + " B";
}

// The ways a job runs here, taking turns in every round.
enum Runner { kStock, kEngine, kEngineWithProgress, kEngineWithoutFlush, kEngineWithProof, kRunners };
constexpr const char* kRunnerNames[kRunners] = {"stock", "engine", "engine+progress", "engine-flush", "engine+proof"};

// The engine's job with the flush, against the same job without it.
struct FlushRow {
    std::uint64_t size;
    const char* mode;
    double withMs, withoutMs, withMinMs, withoutMinMs;
};

// A made patch decoded once before it is kept, against the same job without.
struct ProofRow {
    std::uint64_t size;
    double withMs, withoutMs, withMinMs, withoutMinMs;
};

std::vector<Row> MeasureSize(std::uint64_t size, int repeats, const std::string& folder,
                             const EngineRunner& plain, const EngineRunner& withProgress,
                             std::vector<FlushRow>& flushRows, std::vector<ProofRow>& proofRows)
{
    const std::string original = folder + "original.bin";
    const std::string target = folder + "target.bin";
    std::string patch[kRunners], out[kRunners];
    for (int r = 0; r < kRunners; ++r) {
        patch[r] = folder + kRunnerNames[r] + ".xdelta";
        out[r] = folder + kRunnerNames[r] + ".out";
    }
    WriteInputs(size, original, target);

    const auto run = [&](int runner, JobKind kind, const std::string& source, const std::string& input,
                         const std::string& output) {
        if (runner == kStock)
            return RunStock(kind, source, input, output);
        if (runner == kEngineWithProof) {
            EngineRunner proving = plain;
            proving.prove = true;
            return proving.Run(kind, source, input, output);
        }
        if (runner == kEngineWithoutFlush) {
            bench::SetFlushing(false);
            const double ms = plain.Run(kind, source, input, output);
            bench::SetFlushing(true);
            return ms;
        }
        return (runner == kEngine ? plain : withProgress).Run(kind, source, input, output);
    };

    // One untimed round of each warms the page cache and the binaries.
    for (int r = 0; r < kRunners; ++r)
        run(r, JobKind::MakePatch, original, target, patch[r]);

    std::vector<double> encode[kRunners], decode[kRunners];
    for (int i = 0; i < repeats; ++i) {
        // Rotate who goes first so that none always meets a cooler cache.
        // Each timed run writes a fresh output onto a clean page cache: an
        // old output's pages still being written back would otherwise stall
        // the truncation and charge the disk's mood to whoever runs next.
        for (int k = 0; k < kRunners; ++k) {
            const int r = (i + k) % kRunners;
            platform::DeleteFileQuietly(patch[r]);
            ::sync();
            encode[r].push_back(run(r, JobKind::MakePatch, original, target, patch[r]));
        }
        for (int k = 0; k < kRunners; ++k) {
            const int r = (i + k) % kRunners;
            platform::DeleteFileQuietly(out[r]);
            ::sync();
            decode[r].push_back(run(r, JobKind::ApplyPatch, original, patch[r], out[r]));
        }
        for (int r = 0; r < kRunners; ++r) {
            if (!SameContent(out[r], target))
                throw std::runtime_error(std::string(kRunnerNames[r]) + ": the rebuilt file differs from the target (" +
                                         SizeText(size) + ")");
        }
        std::fprintf(stderr,
                     "  %s round %d/%d: encode engine %.2f +progress %.2f -flush %.2f +proof %.2f stock %.2f, "
                     "decode engine %.2f +progress %.2f -flush %.2f stock %.2f ms\n",
                     SizeText(size).c_str(), i + 1, repeats, encode[kEngine].back(), encode[kEngineWithProgress].back(),
                     encode[kEngineWithoutFlush].back(), encode[kEngineWithProof].back(), encode[kStock].back(),
                     decode[kEngine].back(),
                     decode[kEngineWithProgress].back(), decode[kEngineWithoutFlush].back(), decode[kStock].back());
    }

    platform::DeleteFileQuietly(original);
    platform::DeleteFileQuietly(target);
    for (int r = 0; r < kRunners; ++r) {
        platform::DeleteFileQuietly(patch[r]);
        platform::DeleteFileQuietly(out[r]);
    }

    auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const auto row = [&](const char* mode, const std::vector<double>& engine, const std::vector<double>& stock) {
        return Row{size, mode, Median(engine), Median(stock), least(engine), least(stock)};
    };
    for (const auto& [mode, times] : {std::pair{"encode", encode}, std::pair{"decode", decode}}) {
        flushRows.push_back(FlushRow{size, mode, Median(times[kEngine]), Median(times[kEngineWithoutFlush]),
                                     least(times[kEngine]), least(times[kEngineWithoutFlush])});
    }
    proofRows.push_back(ProofRow{size, Median(encode[kEngineWithProof]), Median(encode[kEngine]),
                                 least(encode[kEngineWithProof]), least(encode[kEngine])});
    return {row("encode", encode[kEngine], encode[kStock]),
            row("encode+progress", encode[kEngineWithProgress], encode[kStock]),
            row("decode", decode[kEngine], decode[kStock]),
            row("decode+progress", decode[kEngineWithProgress], decode[kStock])};
}

// What the flush before the rename costs: the engine's job against the same
// job with fsync and sync_file_range turned off in the bench.
void PrintFlushTable(const std::vector<FlushRow>& rows)
{
    std::printf("\n%-10s %-8s %14s %14s %8s %14s %14s %10s\n", "size", "mode", "flush ms", "no flush ms", "ratio",
                "flush min", "no flush min", "min ratio");
    for (const FlushRow& row : rows) {
        std::printf("%-10s %-8s %14.2f %14.2f %8.3f %14.2f %14.2f %10.3f\n", SizeText(row.size).c_str(), row.mode,
                    row.withMs, row.withoutMs, row.withMs / row.withoutMs, row.withMinMs, row.withoutMinMs,
                    row.withMinMs / row.withoutMinMs);
    }
}

// What trying each made patch costs: make with proof / make without.
void PrintProofTable(const std::vector<ProofRow>& rows)
{
    std::printf("\n%-10s %14s %14s %8s %14s %14s %10s\n", "size", "proof ms", "no proof ms", "ratio", "proof min",
                "no proof min", "min ratio");
    for (const ProofRow& row : rows) {
        std::printf("%-10s %14.2f %14.2f %8.3f %14.2f %14.2f %10.3f\n", SizeText(row.size).c_str(), row.withMs,
                    row.withoutMs, row.withMs / row.withoutMs, row.withMinMs, row.withoutMinMs,
                    row.withMinMs / row.withoutMinMs);
    }
}

void PrintTable(const std::vector<Row>& rows)
{
    // The minima show how much of a median is noise from other work on the machine.
    std::printf("\n%-10s %-16s %12s %12s %8s %10s   %12s %12s %10s\n", "size", "mode", "engine ms", "stock ms",
                "ratio", "added ms", "engine min", "stock min", "min ratio");
    for (const Row& row : rows) {
        std::printf("%-10s %-16s %12.2f %12.2f %8.3f %10.2f   %12.2f %12.2f %10.3f\n", SizeText(row.size).c_str(),
                    row.mode, row.engineMs, row.stockMs, row.engineMs / row.stockMs, row.engineMs - row.stockMs,
                    row.engineMinMs, row.stockMinMs, row.engineMinMs / row.stockMinMs);
    }
    std::printf("\n");
    for (const Row& row : rows) {
        if (row.size <= kMiB) {
            const double added = row.engineMs - row.stockMs;
            std::printf("%-10s %-16s added %.2f ms (target <= 2 ms): %s\n", SizeText(row.size).c_str(), row.mode,
                        added, added <= 2.0 ? "met" : "NOT met");
        } else if (row.size >= 64 * kMiB) {
            const double ratio = row.engineMs / row.stockMs;
            std::printf("%-10s %-16s ratio %.3f (target <= 1.02): %s\n", SizeText(row.size).c_str(), row.mode, ratio,
                        ratio <= 1.02 ? "met" : "NOT met");
        }
    }
    // What following the progress itself costs: each "+progress" row against
    // the plain wait of the same job just before it (medians, then minima).
    std::printf("\n");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (std::string_view(rows[i].mode).ends_with("+progress")) {
            std::printf("%-10s %-16s against the plain wait: %.3f (minima %.3f)\n", SizeText(rows[i].size).c_str(),
                        rows[i].mode, rows[i].engineMs / rows[i - 1].engineMs,
                        rows[i].engineMinMs / rows[i - 1].engineMinMs);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = ParseOptions(argc, argv);
        const TempFolder scratch("vandrel-bench-job-");
        const std::string folder = scratch.Path();

        // A work folder of our own, so that tests running at the same time
        // in the shared one neither disturb nor get disturbed by the bench.
        EngineRunner engine{GetWorkFolder(folder), false};
        const EngineRunner engineWithProgress{engine.workFolder, true};
        const EncoderChoice choice = ChooseEncoder(engine.workFolder, platform::ProgramFolder());
        if (choice != EncoderChoice::BuiltIn)
            std::fprintf(stderr, "note: an external Xdelta.exe beside the program is used\n");
        // Relative paths resolve here; no Xdelta.exe lies in it.
        platform::SetCurrentFolder(folder);

        std::printf("engine job (RunPatchJob through %s) vs stock %s, medians\n", kInterpreterName, STOCK_XDELTA3);
        std::vector<Row> rows;
        std::vector<FlushRow> flushRows;
        std::vector<ProofRow> proofRows;
        for (std::uint64_t size : options.sizes) {
            const int repeats = RepeatsFor(size, options);
            std::fprintf(stderr, "%s: %d rounds\n", SizeText(size).c_str(), repeats);
            for (const Row& row : MeasureSize(size, repeats, folder, engine, engineWithProgress, flushRows, proofRows))
                rows.push_back(row);
        }
        DeleteScratchFiles(engine.workFolder, StartCleanUp());
        PrintTable(rows);
        PrintFlushTable(flushRows);
        PrintProofTable(proofRows);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_job: %s\n", e.what());
        return 1;
    }
}
