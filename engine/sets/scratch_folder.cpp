/*
 * Creates a uniquely named scratch folder beside an output path, and records it in the work folder
 * so that a folder left behind by a killed run can be found and removed later. The constructor
 * picks a random six-character token and locks "<work>set-scratch-<token>.lock". It then writes
 * the folder's path into the matching ".note", creates the folder, and writes the token into the
 * folder's marker file. TakeName deletes the marker, flushes, and renames the folder onto the
 * output. The destructor removes the folder unless it was renamed, then removes the note and the
 * lock. RemoveLeftScratchFolders walks the notes at start, skips any whose lock is still held, and
 * removes a folder only when its marker holds that note's token.
 */
#include "engine/sets/scratch_folder.h"

#include "engine/platform/errors.h"
#include "engine/platform/files.h"
#include "engine/platform/folder_outputs.h"
#include "engine/sets/folder_files.h"
#include "engine/sets/member_paths.h"

#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace vandrel::sets {
namespace {

// The file in every scratch folder that says whose it is (a name no set carries).
constexpr const char* kMarker = ".vandrel-scratch";
// Compile-time guard that the marker's name begins with kScratchPrefix, which ties it to the names
// that no set member may carry.
static_assert(std::string_view(kMarker).starts_with(kScratchPrefix));
constexpr const char* kNotePrefix = "set-scratch-";

std::string RandomToken()
{
    // sizeof kLetters - 1 leaves out the terminating NUL, so the index runs from 0 to 61 over the
    // 62 letters and digits.
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string token;
    for (int i = 0; i < 6; ++i)
        token += kLetters[random() % (sizeof kLetters - 1)];
    return token;
}

// Reads the file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error is dropped, so the destructor and the startup cleanup cannot throw from here.
void RemoveQuietly(const fs::path& path) noexcept
{
    std::error_code error;
    fs::remove_all(path, error);
}

// The recursive walk meets each parent before its children, so walking the list backwards flushes
// deeper folders before the folders that hold them; linked folders are not followed.
void FlushAllFolders(const fs::path& root)
{
    std::vector<fs::path> folders{root};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory() && !entry.is_symlink())
            folders.push_back(entry.path());
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        platform::FlushFolder(SystemText(*it));
}

} // namespace

ScratchFolder::ScratchFolder(const fs::path& output, const std::string& tag, const std::string& workFolder)
{
    // Up to 100 tries. A try is repeated when the lock is held or the folder name already exists;
    // any other error while creating the folder throws at once.
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        m_token = RandomToken();
        fs::path candidate = output;
        // For example, output "out/set.zip", token "aB3xY9" and tag "parts" give
        // "out/set.zip.vandrel-aB3xY9.parts".
        candidate += ".vandrel-" + m_token + "." + tag;
        m_note = workFolder + kNotePrefix + m_token;
        // The lock is held for the folder's whole life; it is what tells RemoveLeftScratchFolders
        // that this run is still going.
        m_lock = platform::TryLockFile(m_note + ".lock");
        if (m_lock == platform::kNoLock)
            continue;
        // The note first: a kill right after the folder is made still finds it.
        platform::WriteTextFile(m_note + ".note", SystemText(candidate));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            m_path = candidate;
            platform::WriteTextFile(SystemText(m_path / kMarker), m_token);
            return;
        }
        // The note and lock of a failed try are undone, in the reverse order of their making,
        // before the next token is tried.
        platform::DeleteFileQuietly(m_note + ".note");
        platform::UnlockFile(m_lock);
        platform::DeleteFileQuietly(m_note + ".lock");
        if (error != std::errc::file_exists)
            throw PlatformError("Cannot create folder \"" + SystemText(candidate) + "\". " + error.message());
    }
    throw PlatformError("Cannot create a folder beside \"" + SystemText(output) + "\".");
}

ScratchFolder::~ScratchFolder()
{
    // After TakeName the folder has become the output, so it is kept.
    if (!m_named)
        RemoveQuietly(m_path);
    platform::DeleteFileQuietly(m_note + ".note");
    platform::UnlockFile(m_lock);
    platform::DeleteFileQuietly(m_note + ".lock");
}

void ScratchFolder::TakeName(const fs::path& output)
{
    // The marker goes before the flush and rename, so the finished output carries no marker file.
    fs::remove(m_path / kMarker);
    FlushAllFolders(m_path);
    std::string reason;
    bool taken = false;
    // The rename never replaces an existing folder; `taken` tells an occupied name, raised as
    // OutputTakenError, apart from other failures.
    if (!platform::RenameFolderNoReplace(SystemText(m_path), SystemText(output), reason, taken)) {
        if (taken)
            throw OutputTakenError(SystemText(output));
        throw PlatformError("Cannot rename \"" + SystemText(m_path) + "\" to \"" + SystemText(output) + "\". " + reason);
    }
    m_named = true;
    // Flushing the parent puts the new name itself on disk.
    platform::FlushFolder(SystemText(output.parent_path()));
}

void RemoveLeftScratchFolders(const std::string& workFolder) noexcept
{
    // Any exception ends the walk quietly, which keeps the noexcept promise.
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(workFolder)) {
            const std::string name = SystemText(entry.path().filename());
            if (!name.starts_with(kNotePrefix) || !name.ends_with(".note"))
                continue;
            // Drops the 5-character ".note" suffix: "set-scratch-aB3xY9.note" gives the stem
            // "<work>set-scratch-aB3xY9".
            const std::string stem = workFolder + name.substr(0, name.size() - 5);
            // The six characters after the prefix are the token that RandomToken made.
            const std::string token = name.substr(std::string(kNotePrefix).size(), 6);
            const platform::LockHandle lock = platform::TryLockFile(stem + ".lock");
            if (lock == platform::kNoLock)
                continue;  // its run still goes on
            const fs::path folder = platform::NativePath(ReadWhole(entry.path()));
            // The folder goes only when its marker holds the note's token, so a path in the note
            // that now names something else is left alone.
            if (!folder.empty() && ReadWhole(folder / kMarker) == token)
                RemoveQuietly(folder);
            // The note and the lock are removed whether or not a folder was found, since the run
            // that made them has ended.
            platform::DeleteFileQuietly(SystemText(entry.path()));
            platform::UnlockFile(lock);
            platform::DeleteFileQuietly(stem + ".lock");
        }
    } catch (...) {
        // Whatever stays is tried again at the next start.
    }
}

} // namespace vandrel::sets
