#pragma once
// A folder a set is built in beside its output, on the same file system: the
// parts of a set being made, or the output folder being applied, which takes
// its name in one rename once whole. It is noted in the work folder while it
// lives, so that the next start removes what a killed run left.

#include <filesystem>
#include <string>

namespace vandrel::sets {

class ScratchFolder final {
public:
    // Makes "<output>.vandrel-XXXXXX.<tag>" beside `output`; raises
    // PlatformError when it cannot. `workFolder` ends in the separator.
    ScratchFolder(const std::filesystem::path& output, const std::string& tag, const std::string& workFolder);
    // Whatever was not renamed goes, with everything in it.
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Flushes every folder in it, then gives it the name `output`, never
    // merging into a folder that holds it. Raises OutputTakenError when one
    // does, PlatformError on another failure.
    void TakeName(const std::filesystem::path& output);

private:
    std::filesystem::path m_path;
    std::string m_token;
    std::string m_note;
    std::intptr_t m_lock;
    bool m_named = false;
};

// Removes the scratch folders that runs which have ended left, as their
// notes in `workFolder` name them; a folder whose marker does not carry the
// note's token, or whose run still holds its lock, stays.
void RemoveLeftScratchFolders(const std::string& workFolder) noexcept;

} // namespace vandrel::sets
