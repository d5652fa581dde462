// What starting a job's process costs from a process the size of the window:
// the program's own start (SpawnTied: the child shares the parent's memory
// until it execs) against a plain fork and exec, which copies the parent's
// page tables and makes every page it touches afterwards copy-on-write.
// Both start /bin/true and wait for it, taking turns, from this process after
// it has filled `--ballast` MiB of its heap (a Qt window holds tens of MiB).
//
//   bench_spawn [--ballast MiB] [--rounds N]      defaults: 0 and 200 MiB, 200 rounds

#include "bench_support.h"

#include "engine/platform/posix/tied_spawn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vandrel;
using namespace vandrel::bench;

namespace {

const std::vector<std::string> kProgram{"/bin/true"};

double WaitFor(pid_t pid, const Stopwatch& watch)
{
    if (pid < 0)
        throw std::runtime_error("cannot start /bin/true");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return watch.Milliseconds();
}

double PlainForkAndExec()
{
    const Stopwatch watch;
    const pid_t pid = ::fork();
    if (pid == 0) {
        char* const argv[] = {const_cast<char*>(kProgram[0].c_str()), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    return WaitFor(pid, watch);
}

double ProgramsOwnStart()
{
    const Stopwatch watch;
    return WaitFor(posix::SpawnTied(kProgram, posix::TiedSpawnOptions{}), watch);
}

void Measure(std::size_t ballastMiB, int rounds)
{
    std::vector<char> ballast(ballastMiB * 1024 * 1024);
    std::memset(ballast.data(), 1, ballast.size());
    std::vector<double> plain, own;
    for (int i = 0; i < rounds; ++i) {
        plain.push_back(PlainForkAndExec());
        own.push_back(ProgramsOwnStart());
    }
    const double plainMedian = Median(plain), ownMedian = Median(own);
    const double plainMin = *std::min_element(plain.begin(), plain.end());
    const double ownMin = *std::min_element(own.begin(), own.end());
    std::printf("%8zu MiB %14.3f %14.3f %8.3f   %12.3f %12.3f %8.3f\n", ballastMiB, ownMedian, plainMedian,
                ownMedian / plainMedian, ownMin, plainMin, ownMin / plainMin);
    if (!ballast.empty() && ballast[ballast.size() / 2] != 1)
        throw std::runtime_error("ballast lost");
}

} // namespace

int main(int argc, char** argv)
{
    try {
        std::vector<std::size_t> ballasts;
        int rounds = 200;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--ballast" && i + 1 < argc)
                ballasts.push_back(std::stoul(argv[++i]));
            else if (arg == "--rounds" && i + 1 < argc)
                rounds = std::max(1, std::stoi(argv[++i]));
            else
                throw std::invalid_argument("unknown argument: " + arg);
        }
        if (ballasts.empty())
            ballasts = {0, 200};
        std::printf("start and wait for /bin/true, %d rounds each, medians and minima in ms\n", rounds);
        std::printf("%12s %14s %14s %8s   %12s %12s %8s\n", "ballast", "SpawnTied", "fork+exec", "ratio", "SpawnTied min",
                    "fork min", "ratio");
        for (const std::size_t ballast : ballasts)
            Measure(ballast, rounds);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_spawn: %s\n", e.what());
        return 1;
    }
}
