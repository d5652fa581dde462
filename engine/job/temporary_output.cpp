/*
 * Wraps a file created beside the output path that is either put in the output's place or removed.
 * m_pending marks a file still waiting for one of the two, so PutInPlace and Remove each act at
 * most once. A moved-from object has it cleared. The destructor removes a file that was never put
 * in place, then closes it.
 */
#include "engine/job/temporary_output.h"

#include <utility>

namespace vandrel {

std::optional<TemporaryOutput> TemporaryOutput::Create(const std::string& outputPath, std::string& reason,
                                                       const platform::RandomNamePart& randomPart)
{
    std::optional<platform::FileBeside> file = platform::CreateFileBeside(outputPath, reason, randomPart);
    if (!file)
        return std::nullopt;
    return TemporaryOutput(outputPath, std::move(*file));
}

TemporaryOutput::TemporaryOutput(std::string outputPath, platform::FileBeside file)
    : m_outputPath(std::move(outputPath)), m_file(std::move(file))
{
}

TemporaryOutput::TemporaryOutput(TemporaryOutput&& other) noexcept
    : m_outputPath(std::move(other.m_outputPath)), m_file(std::exchange(other.m_file, {})),
      m_pending(std::exchange(other.m_pending, false))
{
}

TemporaryOutput::~TemporaryOutput()
{
    Remove();
    platform::CloseFileBeside(m_file);
}

void TemporaryOutput::PutInPlace(const std::optional<platform::FileStamp>& replacing)
{
    // Already placed, removed or moved from: nothing to do.
    if (!m_pending)
        return;
    platform::PutFileInPlace(m_file, m_outputPath, replacing);
    m_pending = false;
}

bool TemporaryOutput::Remove() noexcept
{
    if (m_pending) {
        // m_left records a failed removal, so later calls keep returning false.
        m_left = !platform::RemoveFileBeside(m_file);
        m_pending = false;
    }
    return !m_left;
}

std::string OutputOpenFailedLine(const std::string& path, const std::string& reason)
{
    return "xdelta3: file open failed: write: " + path + ": " + reason;
}

} // namespace vandrel
