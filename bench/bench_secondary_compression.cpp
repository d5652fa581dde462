// Secondary compression only where it pays: make-patch with Vandrel's choice
// against today's job, which always lets the encoder compress with LZMA
// (the same job with XDELTA="-S lzma", where Vandrel adds nothing).
//
//   bench_secondary_compression [--repeats N] [SIZE]
//   bench_secondary_compression --table [SIZE]
//
// SIZE is the original's size (K/M/G suffix), 256M when not given: text-like
// words. The target inserts a quarter of SIZE after its first sixteenth:
//   random  new data that is already compressed, as video or packed archives;
//   text    new text, which LZMA shrinks.
// Printed per case: the make time (wall and the job's CPU time) of both,
// medians and minima, the ratio new/today, the patch size ratio, and the
// estimate's own time (from the page cache) as a share of the new job's make
// time. The runs take turns, in reverse order every other round, and the load
// average is printed before and after.
//
// --table measures the rule on kinds of new data (SIZE: the original, 8M when
// not given; half of it inserted in its middle), each made by the job once
// with XDELTA="-S lzma" and once with XDELTA="-S none": the choice the job
// makes, both patch sizes and make times (CPU), and the share LZMA saves.

#include "bench_support.h"

#include "engine/job/run_patch_job.h"
#include "engine/platform/platform.h"
#include "engine/tuning/secondary_compression.h"
#include "engine/tuning/source_window.h"
#include "engine/encoder/work_folder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <chrono>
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

// splitmix64: the same bytes from the same seed everywhere.
struct Random {
    std::uint64_t state;
    std::uint64_t Next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
};

std::string Words(std::uint64_t size, std::uint64_t seed)
{
    static const char* const words[] = {"the", "patch", "original", "window", "data", "of", "and", "file",
                                        "disc", "image", "game", "level", "a", "to", "is", "in", "player",
                                        "save", "menu", "text", "sound", "options", "new", "old", "\n"};
    Random random{seed};
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random.Next() % std::size(words)];
        text += ' ';
    }
    text.resize(size);
    return text;
}

// Tokens of 3 random bytes drawn from a vocabulary of `vocabulary`: every
// byte value about equally often, yet LZMA finds the tokens again.
std::string Tokens(std::uint64_t size, std::uint64_t vocabulary, std::uint64_t seed)
{
    Random random{seed};
    std::vector<std::string> words(vocabulary);
    for (std::string& word : words)
        word = {static_cast<char>(random.Next()), static_cast<char>(random.Next()), static_cast<char>(random.Next())};
    std::string bytes;
    bytes.reserve(size + 3);
    while (bytes.size() < size)
        bytes += words[random.Next() % vocabulary];
    bytes.resize(size);
    return bytes;
}

// Each byte within a range of 32 values that the previous byte's top three
// bits choose: LZMA's literal coder sees it, no byte count does.
std::string ContextBytes(std::uint64_t size, std::uint64_t seed)
{
    Random random{seed};
    static constexpr unsigned char kRangeStart[8] = {0x40, 0xC0, 0x00, 0xA0, 0x20, 0xE0, 0x80, 0x60};
    std::string bytes(size, '\0');
    unsigned char previous = 0;
    for (char& byte : bytes) {
        previous = static_cast<unsigned char>(kRangeStart[previous >> 5] + random.Next() % 32);
        byte = static_cast<char>(previous);
    }
    return bytes;
}

std::string RandomBytes(std::uint64_t size, std::uint64_t seed)
{
    Random random{seed};
    std::string bytes(size, '\0');
    for (std::uint64_t at = 0; at < size; at += 8) {
        const std::uint64_t word = random.Next();
        for (std::uint64_t i = 0; i < 8 && at + i < size; ++i)
            bytes[at + i] = static_cast<char>(word >> (8 * i));
    }
    return bytes;
}

// 16-bit stereo sound as a WAV file holds it: two tones and a little noise.
std::string Sound(std::uint64_t size, std::uint64_t seed)
{
    Random random{seed};
    std::string bytes;
    bytes.reserve(size + 4);
    for (int t = 0; bytes.size() < size; ++t) {
        const double noise = static_cast<double>(random.Next() % 1001) - 500;
        const auto left = static_cast<std::int16_t>(8000 * std::sin(t * 0.031) + 3000 * std::sin(t * 0.17) + noise);
        const auto right = static_cast<std::int16_t>(-left / 2 + noise / 2);
        for (const std::int16_t sample : {left, right}) {
            bytes += static_cast<char>(sample & 0xFF);
            bytes += static_cast<char>((sample >> 8) & 0xFF);
        }
    }
    bytes.resize(size);
    return bytes;
}

// Rows of 24-bit pixels as a BMP file holds them: smooth colours with sensor noise.
std::string Picture(std::uint64_t size, std::uint64_t seed)
{
    Random random{seed};
    const auto channel = [&](int value) { return static_cast<char>((value + static_cast<int>(random.Next() % 7) - 3) & 0xFF); };
    std::string bytes;
    bytes.reserve(size + 3072);
    constexpr int width = 1024;
    for (int y = 0; bytes.size() < size; ++y) {
        for (int x = 0; x < width; ++x) {
            bytes += channel((x + y) / 5);
            bytes += channel(y * 7);
            bytes += channel(x * 255 / width);
        }
    }
    bytes.resize(size);
    return bytes;
}

// Real files of this system, one after another, up to `size` bytes (repeated when short).
std::string FilesUnder(const std::string& folder, const std::string& ending, std::uint64_t size)
{
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied)) {
        if (entry.is_regular_file() && !entry.is_symlink() && entry.path().string().ends_with(ending))
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::string bytes;
    for (const auto& path : paths) {
        if (bytes.size() >= size)
            break;
        std::ifstream in(path, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (bytes.empty())
        throw std::runtime_error("no files ending in " + ending + " below " + folder);
    while (bytes.size() < size)
        bytes += bytes;
    bytes.resize(size);
    return bytes;
}

struct Measured {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds of the job's processes
};

// The job in a child process of its own, so that its CPU time is its alone.
Measured MakeInChild(const std::string& work, const std::string& original, const std::string& target,
                     const std::string& patch, bool todays, const char* xdelta = "-S lzma")
{
    std::fflush(nullptr);
    const Stopwatch watch;
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (todays)
            ::setenv("XDELTA", xdelta, 1);
        else
            ::unsetenv("XDELTA");
        JobRequest request{JobKind::MakePatch, original, target, patch, platform::FileExists(patch), work,
                           work + "Xdelta.exe"};
        request.replacing = platform::StampOfFile(patch);
        DeleteScratchFiles(work, StartCleanUp());
        bool succeeded = false;
        RunPatchJob(request, [&](const JobOutcome& o) { succeeded = o.kind == JobOutcome::Kind::Succeeded; });
        ::_exit(succeeded ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("wait4 failed");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("a measured job failed");
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {watch.Milliseconds() / 1000.0, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double MinOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// One line per kind of new data: the choice, and what each way gives.
void Table(std::uint64_t size)
{
    const TempFolder folder("vandrel-bench-secondary-table-");
    const std::string work = GetWorkFolder(folder.Path());
    const std::string original = folder.Path() + "original.bin";
    const std::string target = folder.Path() + "target.bin";
    const std::string half = std::to_string(size / 2 / 1024) + " KiB";
    struct Kind {
        std::string name;
        std::function<std::string()> original;
        std::function<std::string(const std::string& original)> target;
    };
    const auto words = [size] { return Words(size, 1); };
    const auto inserting = [size](std::function<std::string(std::uint64_t)> make) {
        return [size, make](const std::string& base) {
            return base.substr(0, base.size() / 2) + make(size / 2) + base.substr(base.size() / 2);
        };
    };
    const std::vector<Kind> kinds = {
        {"random", words, inserting([](std::uint64_t n) { return RandomBytes(n, 2); })},
        {"gzip files (/usr/share/doc)", words, inserting([](std::uint64_t n) { return FilesUnder("/usr/share/doc", ".gz", n); })},
        {"text", words, inserting([](std::uint64_t n) { return Words(n, 3); })},
        {"copyright files (/usr/share/doc)", words,
         inserting([](std::uint64_t n) { return FilesUnder("/usr/share/doc", "copyright", n); })},
        {"programs (/usr/bin)", words, inserting([](std::uint64_t n) { return FilesUnder("/usr/bin", "", n); })},
        {"sound (16-bit PCM)", words, inserting([](std::uint64_t n) { return Sound(n, 4); })},
        {"picture (24-bit rows)", words, inserting([](std::uint64_t n) { return Picture(n, 5); })},
        {"zeros", words, inserting([](std::uint64_t n) { return std::string(n, '\0'); })},
        {"half text, half random", words,
         inserting([](std::uint64_t n) { return Words(n / 2, 6) + RandomBytes(n - n / 2, 7); })},
        {"3-byte tokens of 1,000", words, inserting([](std::uint64_t n) { return Tokens(n, 1000, 10); })},
        {"3-byte tokens of 3,000", words, inserting([](std::uint64_t n) { return Tokens(n, 3000, 11); })},
        {"bytes told by the previous byte's top bits", words, inserting([](std::uint64_t n) { return ContextBytes(n, 12); })},
        {"tiny: 1 KiB random", [] { return RandomBytes(1024, 8); }, [](const std::string&) { return RandomBytes(1024, 9); }},
        {"tiny: 1 KiB text", [] { return Words(1024, 8); }, [](const std::string&) { return Words(1024, 9); }},
        {"tiny: 100 B random", [] { return RandomBytes(100, 8); }, [](const std::string&) { return RandomBytes(100, 9); }},
    };
    std::printf("%llu KiB original, %s inserted in its middle; CPU seconds of the whole job\n",
                static_cast<unsigned long long>(size / 1024), half.c_str());
    std::printf("| new data | choice | patch with LZMA | patch with -S none | LZMA saves | chosen / LZMA | make with LZMA "
                "| make with -S none | whole look | LZMA estimate | estimate / chosen make (wall) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    double worst = 0;
    for (const Kind& kind : kinds) {
        const std::string base = kind.original();
        WriteWholeFile(original, base);
        WriteWholeFile(target, kind.target(base));
        // The look as the job takes it, the fastest of three (the files in the cache).
        bool without = false;
        double look = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            without = SecondaryCompressionForJob(original, target).withoutSecondaryCompression;
            look = std::min(look, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const std::string withLzma = folder.Path() + "lzma.delta";
        const std::string withNone = folder.Path() + "none.delta";
        const Measured lzma = MakeInChild(work, original, target, withLzma, true, "-S lzma");
        const Measured none = MakeInChild(work, original, target, withNone, true, "-S none");
        const double lzmaBytes = static_cast<double>(platform::FileSize(withLzma).value_or(0));
        const double noneBytes = static_cast<double>(platform::FileSize(withNone).value_or(0));
        // LZMA's own estimate alone, where the look reaches it (the fastest of three).
        double estimate = 0;
        if (const std::optional<std::vector<std::string>> blocks = NewDataBlocks(original, target)) {
            estimate = 1e9;
            for (int i = 0; i < 3; ++i) {
                const auto start = std::chrono::steady_clock::now();
                LzmaSavings(*blocks, LzmaBlocksFor(platform::FileSize(target).value_or(0)));
                estimate =
                    std::min(estimate, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        }
        const double chosen = (without ? noneBytes : lzmaBytes) / lzmaBytes;
        worst = std::max(worst, chosen);
        const double make = without ? none.wall : lzma.wall;
        std::printf("| %s | %s | %.0f | %.0f | %.1f %% | %.3f | %.2f s | %.2f s | %.1f ms | %.1f ms | %.2f %% |\n",
                    kind.name.c_str(), without ? "-S none" : "LZMA", lzmaBytes, noneBytes,
                    100 * (1 - lzmaBytes / noneBytes), chosen, lzma.cpu, none.cpu, 1000 * look, 1000 * estimate,
                    100 * estimate / make);
        std::fflush(stdout);
    }
    std::printf("worst chosen / LZMA: %.3f\n", worst);
}

// Today's job against the new one at `size` (see the top of this file).
int Compare(int repeats, std::uint64_t size);

} // namespace

int main(int argc, char** argv)
{
    int repeats = 3;
    std::optional<std::uint64_t> size;
    bool table = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeats" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--table")
            table = true;
        else
            size = ParseSize(arg);
    }
    if (table) {
        std::printf("load average before: %s\n", LoadAverage().c_str());
        Table(size.value_or(8 * kMiB));
        std::printf("load average after: %s\n", LoadAverage().c_str());
        return 0;
    }
    return Compare(repeats, size.value_or(256 * kMiB));
}

namespace {

int Compare(int repeats, std::uint64_t size)
{
    std::printf("load average before: %s\n", LoadAverage().c_str());
    const TempFolder folder("vandrel-bench-secondary-");
    const std::string work = GetWorkFolder(folder.Path());
    const std::string original = folder.Path() + "original.bin";
    const std::string target = folder.Path() + "target.bin";
    const std::string originalBytes = Words(size, 1);
    WriteWholeFile(original, originalBytes);

    struct Case {
        const char* name;
        std::function<std::string(std::uint64_t)> inserted;
    };
    const Case cases[] = {{"random", [](std::uint64_t n) { return RandomBytes(n, 2); }},
                          {"text", [](std::uint64_t n) { return Words(n, 3); }}};
    for (const Case& c : cases) {
        const std::uint64_t at = size / 16;
        WriteWholeFile(target, originalBytes.substr(0, at) + c.inserted(size / 4) + originalBytes.substr(at));

        // The estimate alone, from the page cache as in a job (it has just hashed the target).
        std::vector<double> estimate;
        bool without = false;
        for (int round = 0; round < 5; ++round) {
            const Stopwatch watch;
            without = SecondaryCompressionForJob(original, target).withoutSecondaryCompression;
            estimate.push_back(watch.Milliseconds() / 1000.0);
        }

        std::vector<double> wall[2], cpu[2];
        std::uint64_t patchBytes[2] = {};
        for (int round = 0; round < repeats; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool todays = (turn == 0) == (round % 2 == 0);
                const int run = todays ? 0 : 1;
                const std::string patch = folder.Path() + (todays ? "todays.delta" : "new.delta");
                const Measured m = MakeInChild(work, original, target, patch, todays);
                wall[run].push_back(m.wall);
                cpu[run].push_back(m.cpu);
                patchBytes[run] = platform::FileSize(patch).value_or(0);
            }
        }
        std::printf("\n%s: %llu MiB original, %llu MiB inserted; the new job chose %s\n", c.name,
                    static_cast<unsigned long long>(size / kMiB), static_cast<unsigned long long>(size / 4 / kMiB),
                    without ? "-S none" : "the encoder's LZMA");
        const char* names[2] = {"today (LZMA always)", "new (choice)"};
        for (int run = 0; run < 2; ++run)
            std::printf("  %-20s make wall median %.2f s min %.2f s, CPU median %.2f s min %.2f s, patch %llu bytes\n",
                        names[run], Median(wall[run]), MinOf(wall[run]), Median(cpu[run]), MinOf(cpu[run]),
                        static_cast<unsigned long long>(patchBytes[run]));
        std::printf("  new/today: make wall median %.3f min %.3f, CPU median %.3f min %.3f, patch size %.4f\n",
                    Median(wall[1]) / Median(wall[0]), MinOf(wall[1]) / MinOf(wall[0]),
                    Median(cpu[1]) / Median(cpu[0]), MinOf(cpu[1]) / MinOf(cpu[0]),
                    static_cast<double>(patchBytes[1]) / static_cast<double>(patchBytes[0]));
        std::printf("  estimate: median %.1f ms, %.2f %% of the new job's median make time\n",
                    Median(estimate) * 1000, 100 * Median(estimate) / Median(wall[1]));
    }
    std::printf("\nload average after: %s\n", LoadAverage().c_str());
    return 0;
}

} // namespace
