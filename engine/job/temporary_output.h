#pragma once
// The file the encoder writes into instead of the output itself: created
// beside the output, put in its place only when the job succeeded, removed
// otherwise. So the output's name only ever holds a complete result, and a
// file the user agreed to overwrite survives a failed job untouched.

#include "engine/platform/platform.h"

#include <optional>
#include <string>

namespace vandrel {

class TemporaryOutput final {
public:
    // Creates the file beside `outputPath`; nullopt when it cannot be made,
    // with the system's English words for the reason in `reason`.
    // `randomPart` stands in for the system's random numbers in tests.
    static std::optional<TemporaryOutput> Create(const std::string& outputPath, std::string& reason,
                                                 const platform::RandomNamePart& randomPart = {});

    TemporaryOutput(TemporaryOutput&& other) noexcept;
    TemporaryOutput& operator=(TemporaryOutput&&) = delete;
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    // Whatever was not put in place goes: an error that ends the job on the
    // way removes the file too.
    ~TemporaryOutput();

    // The file's path, spelled like the output's (relative when it is).
    const std::string& path() const { return m_file.path; }
    // The name the job's encoder writes it by (on Linux the /proc name of
    // the descriptor handed down to it: never a name in the output's folder).
    const std::string& writerName() const { return m_file.writerName; }
    // The output whose place it takes.
    const std::string& outputPath() const { return m_outputPath; }
    // What the platform holds of it, for handing it down to the job.
    const platform::FileBeside& file() const { return m_file; }

    // Flushes the finished file and puts it in place of the output in one
    // step: of the file `replacing` stamps, or of nothing when it is nullopt.
    // Raises OutputTakenError when another file holds the output's name,
    // PlatformError when it cannot for another reason; the file is then removed.
    void PutInPlace(const std::optional<platform::FileStamp>& replacing);
    // Removes the file; the one step for every job that does not succeed.
    // Safe to call more than once. False while the file is still there (its
    // removal was refused): its note must stay for a later start.
    bool Remove() noexcept;

private:
    TemporaryOutput(std::string outputPath, platform::FileBeside file);

    std::string m_outputPath;
    platform::FileBeside m_file;
    bool m_pending = true;
    bool m_left = false;  // its removal was refused
};

// The line the encoder writes when it cannot open its output, for `path`.
std::string OutputOpenFailedLine(const std::string& path, const std::string& reason);

} // namespace vandrel
