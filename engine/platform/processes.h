#pragma once
// Hidden programs: running a job script or a program and awaiting it with a
// tick, what they read and write, the pipes that hand bytes to and from them,
// and what paths and memory they can be given.

#include "engine/platform/outputs.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vandrel::platform {

// Where a job's program writes bytes that this process takes as they come
// and keeps nowhere: the file a made patch rebuilds when it is tried out.
// A pipe, so that nothing is stored at all. POSIX: the program inherits its
// writing end (handedDown) and opens it by writerName (/proc/self/fd/N).
// Windows: the writing end (handedDown) is the program's standard output,
// and writerName is empty.
class JobSink final {
public:
    // Raises PlatformError when it cannot be made.
    explicit JobSink(const std::string& workFolder);
    ~JobSink();
    JobSink(const JobSink&) = delete;
    JobSink& operator=(const JobSink&) = delete;

    const std::string& writerName() const noexcept { return m_writerName; }
    // The writing end to hand down to the job (POSIX: a descriptor; Windows: a handle).
    std::intptr_t handedDown() const noexcept { return m_writeEnd; }
    // The job's programs have ended (or are being stopped): this process lets
    // go of its own writing end, so that a reader comes to the end. Safe to
    // call more than once, from any thread.
    void CloseWritingEnd() noexcept;
    // Up to buffer.size() of the bytes written since the last read; 0 when
    // none are there now (only at the end, once every writing end is closed;
    // it blocks until then); nullopt when reading fails. For one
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

// Called every few tens of milliseconds while a process is awaited.
using WaitTick = std::function<void(RunningProcesses&)>;

// Runs a job script with the system's command interpreter (Linux: vandrel-cmd
// beside the program; Windows: cmd.exe from the system folder), hidden, and
// waits for it. Every process of the job, whatever the encoder starts
// included, ends when this process dies, however it dies, and nothing the
// job started is left running once this returns. `handedDown`, when given,
// is the file that the job's encoder writes into (its writerName) or, with a
// sink as `alsoHandedDown`, the patch its decoder reads (its readerName).
// POSIX hands its descriptor down to the interpreter and the encoder, and to
// nothing else; `alsoHandedDown` (-1: none) is one more descriptor handed
// down the same way, and so is each of `inputs` (the held inputs the job's
// programs read through their /proc names). Windows: the file is the
// programs' standard output, or their standard input with the sink's writing
// end as their standard output; `inputs` are read by name. Returns nullopt
// when it could not be started, else its exit code.
std::optional<int> RunJobScript(const std::string& scriptPath, const WaitTick& tick = {},
                                const FileBeside* handedDown = nullptr, std::intptr_t alsoHandedDown = -1,
                                std::span<const std::intptr_t> inputs = {});

// Starts `program` with `arguments` (argv[1..]) in a new session with no
// terminal, standard streams on /dev/null, default signal handling and no
// inherited descriptors, and waits for it. The program is killed when this
// process dies, however it dies. Returns nullopt when it could not be
// started, otherwise its exit code, or 128 + the signal number when a signal
// ended it.
std::optional<int> RunHidden(const std::string& program, std::span<const std::string> arguments,
                             const WaitTick& tick = {});

} // namespace vandrel::platform

namespace vandrel {

// The interpreter's name beside the program (Linux only).
inline constexpr const char* kInterpreterName = "vandrel-cmd";
// "vandrel-cmd --hand-down=<n> <script>": the encoder the script starts
// inherits descriptor <n>, the file it writes into (Linux only).
inline constexpr const char* kHandDownOption = "--hand-down=";

// The scratch file in which earlier versions of the Windows program let a
// made patch's trial write what it rebuilt; only removed now, should one
// have been left.
inline constexpr std::string_view kProofSinkName = "proof.tmp";

} // namespace vandrel
