/*
 * Writes output to a temporary file created beside the final path, then either moves it into place
 * (PutInPlace) or deletes it (Remove, or the destructor). m_pending records whether the temporary
 * file still needs handling, and each of those calls clears it, so later calls do nothing.
 */
#include "engine/temporary_output.h"

#include "engine/platform.h"

#include <utility>

namespace vandrel {

std::optional<TemporaryOutput> TemporaryOutput::Create(const std::string& outputPath, std::string& reason)
{
    std::optional<std::string> path = platform::CreateFileBeside(outputPath, reason);
    if (!path)
        return std::nullopt;
    return TemporaryOutput(outputPath, std::move(*path));
}

TemporaryOutput::TemporaryOutput(std::string outputPath, std::string path)
    : m_outputPath(std::move(outputPath)), m_path(std::move(path))
{
}

// Clearing the moved-from flag keeps its destructor from deleting the file this object now owns.
TemporaryOutput::TemporaryOutput(TemporaryOutput&& other) noexcept
    : m_outputPath(std::move(other.m_outputPath)), m_path(std::move(other.m_path)),
      m_pending(std::exchange(other.m_pending, false))
{
}

TemporaryOutput::~TemporaryOutput()
{
    Remove();
}

void TemporaryOutput::PutInPlace()
{
    if (!m_pending)
        return;
    platform::PutFileInPlace(m_path, m_outputPath);
    m_pending = false;
}

void TemporaryOutput::Remove() noexcept
{
    if (!m_pending)
        return;
    platform::DeleteFileQuietly(m_path);
    m_pending = false;
}

std::string OutputOpenFailedLine(const std::string& path, const std::string& reason)
{
    // Uses the encoder's own prefix for failing to open its output, so ExplainEncoderMessage
    // explains this line the same way.
    return "xdelta3: file open failed: write: " + path + ": " + reason;
}

} // namespace vandrel
