#pragma once
// Small pieces shared by the benchmarks: timing, medians, child processes, scratch files.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vandrel::bench {

class Stopwatch final {
public:
    double Milliseconds() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The middle value; the mean of the two middle ones for an even count.
double Median(std::vector<double> values);

struct ProcessResult {
    int exitCode = -1;         // 128 + signal when a signal ended it
    long maxResidentKiB = 0;   // peak resident set of the child
};

// Starts args[0] with args as its argv and `extraEnv` ("NAME=value") added to
// this process's environment, standard streams on /dev/null, and waits for it.
// Throws when it cannot be started.
ProcessResult SpawnAndWait(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv);

// A fresh folder below the temporary folder, removed with its content on destruction.
class TempFolder final {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Ends in '/'.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

void WriteWholeFile(const std::string& path, const std::string& content);
bool SameContent(const std::string& pathA, const std::string& pathB);

// A size as the benches take it on their command line: a number of bytes,
// or of K, M or G (binary); raises std::invalid_argument for anything else or 0.
std::uint64_t ParseSize(const std::string& text);

} // namespace vandrel::bench
