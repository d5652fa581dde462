// Times a whole patch job (job script, encoder written out, vandrel-cmd,
// outcome files) against the stock xdelta3 run directly on the same files.
//
//   bench_job                 1 KiB and 256 MiB
//   bench_job --quick         1 KiB and 4 MiB
//   bench_job [--repeats N] SIZE...   sizes in bytes, with an optional K/M/G suffix
//
// BENCH_JOB_SIZES (e.g. "1K,16M") stands in for the sizes when none are given.

#include "bench_support.h"

#include "engine/job.h"
#include "engine/platform.h"
#include "engine/work_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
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

std::uint64_t ParseSize(const std::string& text)
{
    std::size_t used = 0;
    const unsigned long long number = std::stoull(text, &used);
    std::uint64_t unit = 1;
    if (used < text.size()) {
        switch (text[used]) {
        case 'k': case 'K': unit = kKiB; break;
        case 'm': case 'M': unit = kMiB; break;
        case 'g': case 'G': unit = 1024 * kMiB; break;
        default: throw std::invalid_argument("bad size: " + text);
        }
        if (used + 1 != text.size())
            throw std::invalid_argument("bad size: " + text);
    }
    if (number == 0)
        throw std::invalid_argument("size must be positive: " + text);
    return number * unit;
}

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

    double Run(JobKind kind, const std::string& source, const std::string& input, const std::string& output) const
    {
        JobRequest request;
        request.kind = kind;
        request.sourcePath = source;
        request.inputPath = input;
        request.outputPath = output;
        request.overwrite = platform::FileExists(output);
        request.workFolder = workFolder;
        request.encoderPath = EncoderPath();

        DeleteScratchFiles(workFolder, StartCleanUp());
        std::optional<JobOutcome> outcome;
        const Stopwatch watch;
        RunPatchJob(request, [&](const JobOutcome& o) { outcome = o; });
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

std::vector<Row> MeasureSize(std::uint64_t size, int repeats, const std::string& folder, const EngineRunner& engine)
{
    const std::string original = folder + "original.bin";
    const std::string target = folder + "target.bin";
    const std::string patchEngine = folder + "engine.xdelta";
    const std::string patchStock = folder + "stock.xdelta";
    const std::string outEngine = folder + "engine.out";
    const std::string outStock = folder + "stock.out";
    WriteInputs(size, original, target);

    // One untimed round of each warms the page cache and the binaries.
    engine.Run(JobKind::MakePatch, original, target, patchEngine);
    RunStock(JobKind::MakePatch, original, target, patchStock);

    std::vector<double> engineEncode, stockEncode, engineDecode, stockDecode;
    for (int i = 0; i < repeats; ++i) {
        // Alternate who goes first so that neither always meets a cooler cache.
        const bool engineFirst = i % 2 == 0;
        // Each timed run writes a fresh output onto a clean page cache: an
        // old output's pages still being written back would otherwise stall
        // the truncation and charge the disk's mood to whoever runs next.
        auto prepare = [](const std::string& output) {
            platform::DeleteFileQuietly(output);
            ::sync();
        };
        auto encode = [&](bool useEngine) {
            prepare(useEngine ? patchEngine : patchStock);
            if (useEngine)
                engineEncode.push_back(engine.Run(JobKind::MakePatch, original, target, patchEngine));
            else
                stockEncode.push_back(RunStock(JobKind::MakePatch, original, target, patchStock));
        };
        auto decode = [&](bool useEngine) {
            prepare(useEngine ? outEngine : outStock);
            if (useEngine)
                engineDecode.push_back(engine.Run(JobKind::ApplyPatch, original, patchEngine, outEngine));
            else
                stockDecode.push_back(RunStock(JobKind::ApplyPatch, original, patchStock, outStock));
        };
        encode(engineFirst);
        encode(!engineFirst);
        decode(engineFirst);
        decode(!engineFirst);

        if (!SameContent(outEngine, target))
            throw std::runtime_error("the engine's rebuilt file differs from the target (" + SizeText(size) + ")");
        if (!SameContent(outStock, target))
            throw std::runtime_error("stock xdelta3's rebuilt file differs from the target (" + SizeText(size) + ")");
        std::fprintf(stderr, "  %s round %d/%d: encode engine %.2f stock %.2f, decode engine %.2f stock %.2f ms\n",
                     SizeText(size).c_str(), i + 1, repeats, engineEncode.back(), stockEncode.back(),
                     engineDecode.back(), stockDecode.back());
    }

    for (const std::string& path : {original, target, patchEngine, patchStock, outEngine, outStock})
        platform::DeleteFileQuietly(path);

    auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    return {Row{size, "encode", Median(engineEncode), Median(stockEncode), least(engineEncode), least(stockEncode)},
            Row{size, "decode", Median(engineDecode), Median(stockDecode), least(engineDecode), least(stockDecode)}};
}

void PrintTable(const std::vector<Row>& rows)
{
    // The minima show how much of a median is noise from other work on the machine.
    std::printf("\n%-10s %-7s %12s %12s %8s %10s   %12s %12s %10s\n", "size", "mode", "engine ms", "stock ms",
                "ratio", "added ms", "engine min", "stock min", "min ratio");
    for (const Row& row : rows) {
        std::printf("%-10s %-7s %12.2f %12.2f %8.3f %10.2f   %12.2f %12.2f %10.3f\n", SizeText(row.size).c_str(),
                    row.mode, row.engineMs, row.stockMs, row.engineMs / row.stockMs, row.engineMs - row.stockMs,
                    row.engineMinMs, row.stockMinMs, row.engineMinMs / row.stockMinMs);
    }
    std::printf("\n");
    for (const Row& row : rows) {
        if (row.size <= kMiB) {
            const double added = row.engineMs - row.stockMs;
            std::printf("%-10s %-7s added %.2f ms (target <= 5 ms): %s\n", SizeText(row.size).c_str(), row.mode,
                        added, added <= 5.0 ? "met" : "NOT met");
        } else if (row.size >= 64 * kMiB) {
            const double ratio = row.engineMs / row.stockMs;
            std::printf("%-10s %-7s ratio %.3f (target <= 1.02): %s\n", SizeText(row.size).c_str(), row.mode, ratio,
                        ratio <= 1.02 ? "met" : "NOT met");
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
        EngineRunner engine{GetWorkFolder(folder)};
        const EncoderChoice choice = ChooseEncoder(engine.workFolder, platform::ProgramFolder());
        if (choice != EncoderChoice::BuiltIn)
            std::fprintf(stderr, "note: an external Xdelta.exe beside the program is used\n");
        // Relative paths resolve here; no Xdelta.exe lies in it.
        platform::SetCurrentFolder(folder);

        std::printf("engine job (RunPatchJob through %s) vs stock %s, medians\n", kInterpreterName, STOCK_XDELTA3);
        std::vector<Row> rows;
        for (std::uint64_t size : options.sizes) {
            const int repeats = RepeatsFor(size, options);
            std::fprintf(stderr, "%s: %d rounds\n", SizeText(size).c_str(), repeats);
            for (const Row& row : MeasureSize(size, repeats, folder, engine))
                rows.push_back(row);
        }
        DeleteScratchFiles(engine.workFolder, StartCleanUp());
        PrintTable(rows);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_job: %s\n", e.what());
        return 1;
    }
}
