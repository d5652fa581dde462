// Start-up time (process start to exit after the first paint of the window)
// and peak resident memory of Vandrel's main window against a bare Qt window,
// both on the offscreen platform.
//
//   bench_startup [--runs N]

#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vandrel::bench;

namespace {

struct Measured {
    std::vector<double> ms;
    std::vector<double> maxRssKiB;
};

void RunOnce(const std::string& program, Measured& into)
{
    const Stopwatch watch;
    const ProcessResult result = SpawnAndWait({program}, {});
    const double ms = watch.Milliseconds();
    if (result.exitCode != 0)
        throw std::runtime_error(program + " ended with status " + std::to_string(result.exitCode));
    into.ms.push_back(ms);
    into.maxRssKiB.push_back(static_cast<double>(result.maxResidentKiB));
}

} // namespace

int main(int argc, char** argv)
{
    try {
        int runs = 20;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--runs" && i + 1 < argc)
                runs = std::stoi(argv[++i]);
            else
                throw std::invalid_argument("unknown argument: " + arg);
        }
        if (runs <= 0)
            throw std::invalid_argument("--runs must be positive");

        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The window's start-up cleans the work folder below $TMPDIR; give it
        // one of its own so that jobs of tests running meanwhile are left alone.
        const TempFolder temp("vandrel-bench-startup-");
        ::setenv("TMPDIR", temp.Path().c_str(), 1);
        const std::string program = VANDREL_STARTUP_PROGRAM;
        const std::string baseline = EMPTY_WINDOW_PROGRAM;

        // Untimed first runs load the libraries and fonts into the cache.
        Measured ignored;
        RunOnce(program, ignored);
        RunOnce(baseline, ignored);

        Measured vandrel, empty;
        for (int i = 0; i < runs; ++i) {
            if (i % 2 == 0) {
                RunOnce(program, vandrel);
                RunOnce(baseline, empty);
            } else {
                RunOnce(baseline, empty);
                RunOnce(program, vandrel);
            }
        }

        const double vandrelMs = Median(vandrel.ms), emptyMs = Median(empty.ms);
        const double vandrelMiB = Median(vandrel.maxRssKiB) / 1024.0, emptyMiB = Median(empty.maxRssKiB) / 1024.0;
        std::printf("start to first paint and exit, QT_QPA_PLATFORM=offscreen, medians of %d runs\n\n", runs);
        std::printf("%-22s %12s %14s\n", "program", "time ms", "peak RSS MiB");
        std::printf("%-22s %12.2f %14.2f\n", "vandrel main window", vandrelMs, vandrelMiB);
        std::printf("%-22s %12.2f %14.2f\n", "empty QWidget 443x292", emptyMs, emptyMiB);
        const double timeRatio = vandrelMs / emptyMs, memoryRatio = vandrelMiB / emptyMiB;
        std::printf("\ntime ratio   %.3f (target <= 2): %s\n", timeRatio, timeRatio <= 2.0 ? "met" : "NOT met");
        std::printf("memory ratio %.3f (target <= 1.6): %s\n", memoryRatio, memoryRatio <= 1.6 ? "met" : "NOT met");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
}
