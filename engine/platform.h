#pragma once
// The few system services the engine needs. Texts are byte strings in the
// system's encoding; folders returned here always end in the path separator.
// engine/posix/ implements this for Linux, engine/windows/ for Windows.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::platform {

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
// The stamp of the regular file at `path`, links followed; nullopt when there is none.
// Never blocks on a FIFO (does not open one).
std::optional<FileStamp> StampOfFile(const std::string& path) noexcept;

// A new file beside an output that a job writes into. POSIX: the file and
// its folder are held open from their creation on, and every later step (the
// job's writing, the permissions, the final rename or the removal) goes
// through these descriptors, so that whatever is done to the names meanwhile
// redirects nothing. Windows: the file is held open from its creation on in a
// way that lets the encoder open its name for writing but lets no one delete
// or rename it; after the job, the reading, the flush, the move and the
// removal go through the handle.
struct FileBeside {
    std::string path;        // spelled like the output's (relative when it is)
    std::string writerName;  // what a program started by RunJobScript opens it by
    std::intptr_t file = -1;    // POSIX: the open file, handed down to the job; Windows: what holds it
    std::intptr_t folder = -1;  // POSIX: the output's folder
};

// The random part of the name of a file beside an output, one per attempt
// (6 characters from [A-Za-z0-9]); empty: the system's random numbers.
using RandomNamePart = std::function<std::string()>;

// Creates a new, empty file in the folder of `path`, named after it with a
// random part and the tag "vandrel" ("out.iso.vandrel-Ab3dE9.tmp"),
// exclusively and never through a link: a name that is taken is passed over.
// A file that will replace an existing regular file is the owner's alone until
// it is put in place; a new output gets the permissions any newly created file
// gets. On failure nullopt, with the system's own English words for the
// reason in `reason`.
std::optional<FileBeside> CreateFileBeside(const std::string& path, std::string& reason,
                                           const RandomNamePart& randomPart = {});

// False when the name of a file beside `path` would be too long for the
// programs a job runs (Windows: the encoder opens it with the ANSI API, which
// takes full paths shorter than MAX_PATH). Always true on Linux.
bool RoomForFileBeside(const std::string& path) noexcept;

// Puts the finished file in place of `to` (in the same folder) in one step,
// once it is flushed to the disk (POSIX: the folder is flushed after the
// rename too, so that the new name survives a power cut).
// `replacing` nullopt: a new output; a file that appeared at `to` meanwhile
// is never replaced. `replacing` set: only the file it stamps (same device and
// file id) is replaced, and its permissions (POSIX: its access ACL as a whole,
// else its permission bits) pass to the new file first. Raises
// OutputTakenError when another file holds `to`, PlatformError when the
// file's own name no longer holds this very file or on any other failure.
void PutFileInPlace(const FileBeside& file, const std::string& to, const std::optional<FileStamp>& replacing);

// Starts writing to the disk what has been written into the file since the
// last call, without waiting for it, so that the flush before the rename
// finds little left to do (Linux; nothing elsewhere). Called while a job runs.
void StartWriteBack(const FileBeside& file) noexcept;

// Called by PutFileInPlace after its last look at the names and right before
// the rename; empty in the program. Tests set it to change the names in that
// very instant, which no other way reaches reliably.
extern std::function<void()> g_beforeOutputRename;

// Removes the file's name when it still holds this very file; never fails.
void RemoveFileBeside(const FileBeside& file) noexcept;

// Lets go of what FileBeside holds open. Safe to call more than once.
void CloseFileBeside(FileBeside& file) noexcept;

// Writes a note of the file to `notePath`, so that a later start can remove
// it should this process end before the job does.
void NoteFileBeside(const std::string& notePath, const FileBeside& file);

// Removes the file that the note at `notePath` names when its name still
// holds that very file (same device and inode; Windows: volume serial number
// and file index), then the note; never fails.
void RemoveNotedFile(const std::string& notePath) noexcept;

// The words the encoder uses on this system for a reason given in the C
// library's English words ("No such file or directory"): unchanged on Linux;
// on Windows the system's message for the matching error, in the user's
// language, as the encoder prints it. Words with no match come back unchanged.
std::string EncoderReasonWords(std::string_view englishWords);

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

// True where a reader of ours may keep the file a job writes open while the
// job runs (POSIX: nothing stops its removal then). False on Windows, where
// such a handle would keep a failed job's file from being removed: the file
// is read only once the job has ended well.
bool HeldFileMayBeFollowed() noexcept;

// Where a job's program writes bytes that this process takes as they come
// and keeps nowhere: the file a made patch rebuilds when it is tried out.
// POSIX: a pipe, whose writing end the program inherits (handedDown) and
// opens by writerName (/proc/self/fd/N), so that nothing is stored at all.
// Windows: a file in the work folder (kProofSinkName) that the program
// writes by name, read behind it and removed when this is let go.
class JobSink final {
public:
    // Raises PlatformError when it cannot be made.
    explicit JobSink(const std::string& workFolder);
    ~JobSink();
    JobSink(const JobSink&) = delete;
    JobSink& operator=(const JobSink&) = delete;

    const std::string& writerName() const noexcept { return m_writerName; }
    // POSIX: the descriptor to hand down to the job; Windows: -1.
    std::intptr_t handedDown() const noexcept { return m_writeEnd; }
    // The job's programs have ended (or are being stopped): this process lets
    // go of its own writing end, so that a reader comes to the end. Safe to
    // call more than once, from any thread.
    void CloseWritingEnd() noexcept;
    // Up to buffer.size() of the bytes written since the last read; 0 when
    // none are there now (POSIX: only at the end, once every writing end is
    // closed; it blocks until then); nullopt when reading fails. For one
    // reading thread at a time.
    std::optional<std::size_t> Read(std::span<char> buffer) noexcept;

private:
    std::string m_writerName;
    std::intptr_t m_writeEnd = -1;
    std::intptr_t m_readEnd = -1;
};

// Where this process hands a job's program bytes it takes from elsewhere as
// they come: the patch an encoder is still writing, to the decoder that tries
// it. POSIX only: a pipe whose reading end the program inherits (handedDown)
// and opens by readerName (/proc/self/fd/N). Windows cannot follow a file a
// job writes (HeldFileMayBeFollowed), and raises PlatformError here.
class JobFeed final {
public:
    JobFeed();
    ~JobFeed();
    JobFeed(const JobFeed&) = delete;
    JobFeed& operator=(const JobFeed&) = delete;

    const std::string& readerName() const noexcept { return m_readerName; }
    // The descriptor to hand down to the job.
    std::intptr_t handedDown() const noexcept { return m_readEnd; }
    // Writes all of `bytes`, waiting while the pipe is full; false once the
    // program is gone (and our reading end closed), or on any other failure.
    // For one writing thread.
    bool Write(std::span<const char> bytes) noexcept;
    // The end of what is fed: the program reads to the end. Safe to call
    // more than once, from the writing thread.
    void CloseWritingEnd() noexcept;
    // The program has ended (or never started): this process lets go of its
    // copy of the reading end, so that a write waiting on a full pipe fails.
    // Safe to call more than once, once no program is being started with it.
    void CloseReadingEnd() noexcept;

private:
    std::string m_readerName;
    std::intptr_t m_writeEnd = -1;
    std::intptr_t m_readEnd = -1;
};

// The memory the system can give a new program without swapping, in bytes:
// MemAvailable from /proc/meminfo on Linux, the available physical memory of
// GlobalMemoryStatusEx on Windows. nullopt when the system does not say.
std::optional<std::uint64_t> AvailableMemory() noexcept;

// Bytes handed through read and write calls, whether or not they came from
// the disk or the cache.
struct IoTotals {
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;

    friend bool operator==(const IoTotals&, const IoTotals&) = default;
};

// The processes of a hidden program while it is awaited: the program and
// every process it has started (on POSIX its session, on Windows its job
// object).
class RunningProcesses {
public:
    // What they have read and written so far. Only processes still running
    // are sure to be counted.
    virtual IoTotals SampleIo() = 0;
    // Ends every one of them at once; the wait then returns. Does nothing
    // when the program has already ended by itself.
    virtual void Stop() noexcept = 0;
    // True once Stop has ended them.
    virtual bool Stopped() const noexcept = 0;

protected:
    ~RunningProcesses() = default;
};

// False when the programs a job runs could not be handed `path` exactly.
// Windows: the path must be valid in the ANSI code page (which the encoder
// opens files in) and the OEM code page must carry every character of it
// (the command interpreter reads the job script in it). Always true on Linux.
bool PathFitsCodePages(const std::string& path) noexcept;

// The job script's bytes as the command interpreter reads them: unchanged on
// Linux, the OEM code page on Windows (PlatformError when it cannot carry them).
std::string InterpreterText(const std::string& text);

// An exclusive lock on a file, taken without waiting. The system drops it
// when the holder ends, however it ends.
using LockHandle = std::intptr_t;
inline constexpr LockHandle kNoLock = -1;
// Creates the file if missing; kNoLock when it is held elsewhere or cannot be opened.
LockHandle TryLockFile(const std::string& path) noexcept;
void UnlockFile(LockHandle lock) noexcept;

// Called every few tens of milliseconds while a process is awaited.
using WaitTick = std::function<void(RunningProcesses&)>;

// Runs a job script with the system's command interpreter (Linux: vandrel-cmd
// beside the program; Windows: cmd.exe from the system folder), hidden, and
// waits for it. Every process of the job, whatever the encoder starts
// included, ends when this process dies, however it dies. `handedDown`, when
// given, is the file that the job's encoder writes into (its writerName):
// POSIX hands its descriptor down to the interpreter and the encoder, and to
// nothing else; `alsoHandedDown` (POSIX only, -1: none) is one more
// descriptor handed down the same way. Returns nullopt when it could not be
// started, else its exit code.
std::optional<int> RunJobScript(const std::string& scriptPath, const WaitTick& tick = {},
                                const FileBeside* handedDown = nullptr, std::intptr_t alsoHandedDown = -1);

// Starts `program` with `arguments` (argv[1..]) in a new session with no
// terminal, standard streams on /dev/null, default signal handling and no
// inherited descriptors, and waits for it. The program is killed when this
// process dies, however it dies. Returns nullopt when it could not be
// started, otherwise its exit code, or 128 + the signal number when a signal
// ended it.
std::optional<int> RunHidden(const std::string& program, std::span<const std::string> arguments,
                             const WaitTick& tick = {});

} // namespace vandrel::platform
