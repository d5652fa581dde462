// Times a whole patch job on Windows (job script, encoder written out from the
// resource, cmd.exe, outcome files) against the same built-in xdelta3.exe run
// directly on the same files, rounds interleaved. Run under Wine by
// bench/run_job_bench_windows.sh.
//
//   bench_job_windows [SIZE...]    sizes in bytes with an optional K/M suffix; default 1K 64M

#include "engine/platform/embedded_encoder.h"
#include "engine/job/run_patch_job.h"
#include "engine/platform/platform.h"
#include "engine/platform/windows/code_pages.h"
#include "engine/platform/windows/job_process.h"
#include "engine/encoder/work_folder.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace vandrel;

namespace {

// Elapsed time from the given point to now, in fractional milliseconds on the monotonic clock.
double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Sorts its own copy; an even count averages the two middle values, so {5,1,3,2} gives 2.5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::uint64_t ParseSize(const std::string& text)
{
    std::size_t used = 0;
    std::uint64_t number = std::stoull(text, &used);
    // M or m scales by 1024*1024, and any other trailing character scales by 1024: 1K is 1024, 64M
    // is 67108864.
    if (used < text.size())
        number *= (text[used] == 'M' || text[used] == 'm') ? 1024 * 1024 : 1024;
    return number;
}

void WriteInputs(std::uint64_t size, const std::string& original, const std::string& target)
{
    // Seeded with the size, so each size writes the same bytes on every run and rounds stay
    // comparable.
    std::mt19937_64 random(size);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    platform::WriteTextFile(original, bytes);
    // The target is the original with four random bytes flipped by XOR and a run of 'n' inserted a
    // third of the way in. That run is min(4096, size/64+1) long: 17 bytes for 1 KiB, 4096 for 64
    // MiB.
    for (int spot = 0; spot < 4; ++spot)
        bytes[random() % bytes.size()] ^= 0x5A;
    bytes.insert(bytes.size() / 3, std::string(std::min<std::uint64_t>(4096, size / 64 + 1), 'n'));
    platform::WriteTextFile(target, bytes);
}

} // namespace

int main(int argc, char** argv)
{
    windows::RestrictDllSearch();
    std::vector<std::uint64_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(ParseSize(argv[i]));
    if (sizes.empty())
        sizes = {1024, 64 * 1024 * 1024};

    // The folder name carries the process id so concurrent runs use separate folders. It ends in a
    // backslash because every later path is appended to it.
    const std::string base = platform::TempFolder() + "vandrel-bench-" + std::to_string(GetCurrentProcessId()) + "\\";
    const std::string work = base + "work\\";
    const std::string direct = base + "direct\\";
    for (const std::string& folder : {base, work, direct})
        CreateDirectoryW(windows::WideFromAnsi(folder).c_str(), nullptr);
    platform::SetCurrentFolder(base);  // no "Xdelta.exe" here: the built-in one is written for each job
    const std::string encoder = direct + "xdelta3.exe";
    platform::WriteExecutableFile(encoder, EmbeddedEncoderBytes());

    // Becomes 1 if any direct run exits non-zero or any job fails; timings are still printed
    // either way.
    int status = 0;
    for (const std::uint64_t size : sizes) {
        const std::string original = base + "old.bin";
        const std::string target = base + "new.bin";
        WriteInputs(size, original, target);
        // Small inputs get 20 rounds and larger ones 5: 1 KiB runs 20, 64 MiB runs 5.
        const int rounds = size <= 1024 * 1024 ? 20 : 5;
        std::vector<double> jobs, directs;
        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            // The direct encoder encodes target against original, forcing an overwrite of the
            // previous round's delta.
            const std::string arguments[] = {"-f", "-e", "-s", original, target, base + "direct.delta"};
            if (platform::RunHidden(encoder, arguments) != 0)
                status = 1;
            directs.push_back(Milliseconds(start));

            // Clears the work folder before the clock restarts, so this clean-up is not counted in
            // the job's time.
            DeleteScratchFiles(work, StartCleanUp());
            start = std::chrono::steady_clock::now();
            RunPatchJob(JobRequest{JobKind::MakePatch, original, target, base + "job.delta", false, work,
                                   work + "xdelta.exe"},
                        [&](const JobOutcome& outcome) {
                            if (outcome.kind != JobOutcome::Kind::Succeeded)
                                status = 1;
                        });
            // The job's time ends when RunPatchJob returns. The callback only records whether the
            // outcome was a success.
            jobs.push_back(Milliseconds(start));
        }
        const double job = Median(jobs), alone = Median(directs);
        // The ratio and the added milliseconds both compare the medians, so a single slow round
        // moves neither much.
        std::printf("%10llu bytes: job %8.1f ms, xdelta3.exe alone %8.1f ms, ratio %.3f, added %.1f ms (%d rounds)\n",
                    static_cast<unsigned long long>(size), job, alone, job / alone, job - alone, rounds);
    }
    // Removes the files it wrote by name, the encoder copy in the direct folder included.
    for (const char* name : {"old.bin", "new.bin", "direct.delta", "job.delta", "direct\\xdelta3.exe"})
        platform::DeleteFileQuietly(base + name);
    return status;
}
