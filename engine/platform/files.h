#pragma once
// Files and folders as the engine needs them: where things are, what a path
// names, reading and writing whole files, trusted places and programs, and a
// file lock. Texts are byte strings in the system's encoding; folders returned
// here always end in the path separator.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vandrel::platform {

struct FileBeside;

// The system's separator between folders ('/' on Linux, '\\' on Windows).
char PathSeparator() noexcept;

// Windows path syntax: true when `c` starts a two-byte character. On Windows
// the ANSI code page decides; elsewhere code page 936, the code page of the
// Windows-syntax texts the engine is tested with.
bool IsWindowsLeadByte(unsigned char c) noexcept;

// The temporary folder. Linux: $TMPDIR when it is an absolute path, else
// /tmp (shared by every user). Windows: the user's own, from GetTempPath.
std::string TempFolder();

// The folder of the running executable.
std::string ProgramFolder();

// The current folder of the process.
std::string CurrentFolder();

// Makes `folder` current; failure is silently ignored.
void SetCurrentFolder(const std::string& folder) noexcept;

// True when `path` names a regular file (a folder is no file). Relative paths
// are taken against the current folder; symbolic links are followed.
bool FileExists(const std::string& path) noexcept;

// True when `path`, links followed, names something that is neither a
// regular file nor a folder: a FIFO, a socket, a device. Never opens it.
// Always false on Windows, whose file names hold none of these.
bool IsSpecialFile(const std::string& path) noexcept;

// True when both paths are the same text or name the same existing file.
bool SameFile(const std::string& a, const std::string& b) noexcept;

// The name of a regular file in `folder` whose name equals `name` without
// regard to letter case (the exact spelling is tried first); nullopt if none.
std::optional<std::string> FindFileIgnoringCase(const std::string& folder, const std::string& name);

// Removes the file (never following a symbolic link); every failure is ignored.
void DeleteFileQuietly(const std::string& path) noexcept;

// What a path names, links not followed: nothing, a regular file, or
// anything else (a link, a folder, a FIFO, a device, a socket).
enum class EntryKind { Missing, RegularFile, Other };
EntryKind KindOfEntry(const std::string& path) noexcept;

// Which file a path holds and whether it changed: POSIX st_dev/st_ino, size,
// st_mtim and st_ctim in nanoseconds; Windows volume serial number, file index, size,
// LastWriteTime and ChangeTime (FILE_BASIC_INFO) in 100-ns units.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// An input of a job, opened once and held until the job has ended: everything
// that reads it afterwards (the hash, the look at the data, the encoder, the
// trial) reads the very file that was opened, whatever is done to its name
// or its folders meanwhile. POSIX: the descriptor, handed down to the job's
// programs at its own number, and read by everyone through its /proc name.
// Windows: a handle that lets others read the file but neither write nor
// delete it; it is read by its name.
struct HeldInput {
    std::string readerName;   // what the job's readers and programs open
    std::intptr_t file = -1;  // POSIX: the descriptor; Windows: the handle
};
// Opens the regular file at `path` (links followed) without waiting on it;
// nullopt when it is no regular file that could be opened.
std::optional<HeldInput> HoldInput(const std::string& path) noexcept;
// Lets go of it. Safe to call more than once.
void ReleaseInput(HeldInput& input) noexcept;
// What a reader of the input at `path` opens: the held file's name, or the
// path when it is not held.
inline const std::string& ReaderName(const HeldInput& input, const std::string& path) noexcept
{
    return input.readerName.empty() ? path : input.readerName;
}
// An input held for as long as this lives.
class ScopedHeldInput final {
public:
    ScopedHeldInput() = default;
    ~ScopedHeldInput() { ReleaseInput(input); }
    ScopedHeldInput(const ScopedHeldInput&) = delete;
    ScopedHeldInput& operator=(const ScopedHeldInput&) = delete;

    HeldInput input;
};
// Called by HoldInput between its look at the name and the open; empty in
// the program. Tests set it to swap the file in that very instant.
extern std::function<void()> g_betweenInputLookAndOpen;

// The stamp of the regular file at `path`, links followed; nullopt when there is none.
// Never blocks on a FIFO (does not open one).
std::optional<FileStamp> StampOfFile(const std::string& path) noexcept;

// The folder where this user's jobs keep their scratch files, ending in the
// separator; `tempFolder` stands for TempFolder(). POSIX: the first usable of
// $XDG_RUNTIME_DIR/vandrel/, <temp>/vandrel-<uid>/ and <cache>/vandrel/work/
// (<cache> = $XDG_CACHE_HOME, else ~/.cache). A place is usable when it is a real
// folder (made 0700 when missing) owned by this user that neither group nor
// others may write to, inside a folder of this user or the administrator that
// no one else can change (or a sticky one), on a file system that lets programs run. A place someone else has
// taken is passed over. Raises PlatformError naming the folder when none is
// usable. Files directly inside the folder returned last are then reached
// through the descriptor that was checked, so that a change of the path
// afterwards changes nothing for the scratch files written, read or deleted here.
// Windows: the temporary folder itself, which is the user's own; PlatformError
// when it is no existing folder.
std::string PrivateWorkFolder(const std::string& tempFolder);

// True when `folder` + `name` may be run as this user. POSIX: a regular file
// owned by this user or the administrator that neither group nor others may
// write to, in a folder owned by one of them that neither group nor others
// may write to; every folder above, from / down, owned by one of them and
// writable by neither group nor others unless sticky. A link counts by where
// it leads (the folders on the way there pass the same rules), and the folder
// that holds the link must pass too. An empty `folder` is the current folder.
// Windows: a regular file that is no link or other reparse point; permissions
// are not looked at.
bool IsTrustedProgram(const std::string& folder, const std::string& name);

// The path a job script is to name for the program at `path`, checked now:
// POSIX: the file's own path with every link resolved when it passes
// IsTrustedProgram's rules (it then names that very file for as long as only
// this user and the administrator change things), `path` unchanged when
// nothing lies there and nobody else could put anything there, nullopt
// otherwise. Windows: `path` unchanged.
std::optional<std::string> ProgramToRun(const std::string& path);

// Creates or empties `path`, never through a symbolic link, writes `content`
// and closes it. `mode` applies to a newly created file and is then enforced.
// Raises InOutError on any failure.
void WriteTextFile(const std::string& path, const std::string& content);

// Same as above for an executable; errors read "Cannot create file "%s". %s"
// or "Stream write error".
void WriteExecutableFile(const std::string& path, std::span<const unsigned char> content);

// The first line of a text file: the bytes up to the first LF, every CR left
// out, a Ctrl-Z ends the file. Raises InOutError ("File not found" when missing).
std::string ReadFirstLine(const std::string& path);

// The size of a regular file in bytes; nullopt when there is none.
std::optional<std::uint64_t> FileSize(const std::string& path) noexcept;

// Up to `count` bytes from the start of the regular file at `path` (fewer
// when the file is shorter); nullopt when it cannot be opened or read.
std::optional<std::string> ReadFileStart(const std::string& path, std::size_t count) noexcept;

// A regular file opened for reading at chosen offsets; a symbolic link is
// followed unless `followLinks` is false, when it opens nothing.
class FileReader final {
public:
    explicit FileReader(const std::string& path, bool followLinks = true) noexcept;
    // The file a job wrote, read through what `file` holds, never by its name
    // (POSIX: /proc/self/fd of the held descriptor, checked to be that inode).
    explicit FileReader(const FileBeside& file) noexcept;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // False when `path` named no regular file that could be opened.
    bool IsOpen() const noexcept { return m_file != -1; }
    std::uint64_t Size() const noexcept { return m_size; }
    // Up to `count` bytes from `offset`, fewer where the file ends; nullopt
    // when the file is not open or the read fails.
    std::optional<std::string> ReadAt(std::uint64_t offset, std::size_t count) const noexcept
    {
        try {
            std::string bytes(count, '\0');
            const std::optional<std::size_t> got = ReadInto(offset, bytes);
            if (!got)
                return std::nullopt;
            bytes.resize(*got);
            return bytes;
        } catch (...) {
            return std::nullopt;
        }
    }
    // The same into a buffer the caller keeps for many reads; returns how
    // many bytes it holds.
    std::optional<std::size_t> ReadInto(std::uint64_t offset, std::span<char> buffer) const noexcept;
    // The stamp of the open file now; nullopt when none is open.
    std::optional<FileStamp> Stamp() const noexcept;

private:
    std::intptr_t m_file = -1;  // POSIX: the descriptor; Windows: the handle
    std::uint64_t m_size = 0;
};

// An exclusive lock on a file, taken without waiting. The system drops it
// when the holder ends, however it ends.
using LockHandle = std::intptr_t;
inline constexpr LockHandle kNoLock = -1;
// Creates the file if missing; kNoLock when it is held elsewhere or cannot be opened.
LockHandle TryLockFile(const std::string& path) noexcept;
void UnlockFile(LockHandle lock) noexcept;

} // namespace vandrel::platform
