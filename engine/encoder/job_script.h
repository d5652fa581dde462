#pragma once
// What a job asks of the encoder, the job script that says it, and running a
// script hidden.

#include "engine/encoder/work_folder.h"
#include "engine/platform/platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vandrel {

enum class JobKind { MakePatch, ApplyPatch };

struct JobRequest {
    JobKind kind = JobKind::MakePatch;
    std::string sourcePath;  // the original file
    std::string inputPath;   // the target file, or the patch to apply
    std::string outputPath;  // the patch to write, or the file to rebuild
    bool overwrite = false;  // the output existed and the user agreed to replace it
    std::string workFolder;  // ends in the separator
    std::string encoderPath;
    // Make-patch: the application header the encoder writes into the patch
    // instead of its own (empty: the encoder's own).
    std::string applicationHeader = {};
    // The file the user agreed to overwrite, as it was when the question was
    // answered: only that file is replaced. nullopt: a new output, which
    // never replaces a file that appeared meanwhile.
    std::optional<platform::FileStamp> replacing = {};
    // The stamps of the original and of the target (or the patch) as they
    // were when they were hashed (the patch: when its header was read); the
    // job fails with InputChangedError when an input no longer has its stamp
    // after the encoder. nullopt: not looked at, not checked.
    std::optional<platform::FileStamp> inputStamps[2] = {};
    // Make-patch: the encoder is told `-S none`, no secondary compression
    // (SecondaryCompressionForJob).
    bool withoutSecondaryCompression = false;
    // Make-patch: the target's digest (64 hex digits), hashed before the
    // encoder ran. A patch is then decoded once before it is kept and must
    // rebuild bytes of this digest. Empty: the patch is not tried.
    std::string targetDigest = {};
    // Make-patch: the original's digest, hashed with the target's; confirmed
    // once the made patch has been tried. Empty: not confirmed.
    std::string sourceDigest = {};
    // The program that decodes a made patch's trial. Empty: the built-in one,
    // as every front end leaves it; tests name another to play a decoder that
    // misbehaves.
    std::string trialDecoderPath = {};
    // The inputs as the job holds them (platform::HoldInput), source first:
    // what everything reads after the hash, by its readerName, while the
    // paths above name them to the user. Unheld (file -1, readerName empty):
    // read by their paths.
    platform::HeldInput heldInputs[2] = {};

    // What reads input `i` (0 the original, 1 the other) opens.
    const std::string& InputReader(int i) const noexcept
    {
        return platform::ReaderName(heldInputs[i], i == 0 ? sourcePath : inputPath);
    }
    // The held descriptors a job's program is handed (POSIX), in a span of
    // `storage`.
    std::span<const std::intptr_t> HandedDownInputs(std::intptr_t (&storage)[2], bool sourceOnly = false) const noexcept
    {
        std::size_t count = 0;
        for (int i = 0; i < (sourceOnly ? 1 : 2); ++i) {
            if (heldInputs[i].file != -1)
                storage[count++] = heldInputs[i].file;
        }
        return {storage, count};
    }
};

// The bytes of the job script for a request (CR LF line ends). An empty
// output path has the program write its standard output (-c), and an empty
// input path has it read its standard input (Windows, where no file of the
// job's is opened by name). A make-patch
// job with a `sourceWindow` gives the encoder that source window (-B), in
// bytes; RunPatchJob chooses it with SourceWindowForJob.
// `settings` name the files in the work folder that take the encoder's
// messages and its exit code, and may give a decoder the size of the blocks
// it reads its patch in (-W), and may run it without the encoder's own
// environment variable XDELTA ("set XDELTA=").
struct JobScriptSettings {
    std::string_view errors = kErrorLogName;
    std::string_view events = kEventLogName;
    std::optional<std::uint32_t> inputBlock;
    bool withoutEncoderOptions = false;
};
std::string JobScriptText(const JobRequest& request, std::optional<std::uint64_t> sourceWindow = std::nullopt,
                          const JobScriptSettings& settings = {});

// How the encoder names its standard output in its messages (Windows).
inline constexpr std::string_view kEncoderStandardOutput = "(stdout)";

// The first bytes of every patch the encoder makes (VCDIFF).
inline constexpr std::string_view kVcdiffMagic = "\xD6\xC3\xC4";

// The verdict on the first line of the exit-status file: only "0 " succeeded.
inline bool IsSuccessStatus(const std::string& statusLine) { return statusLine == "0 "; }

// True when a path holds a line break, which no line of a script can carry.
bool HasLineBreak(const std::string& path) noexcept;

// A path as the encoder's argument: a relative path that begins with "-"
// gets "./" in front, so that it stays a name and is never read as an option.
std::string EncoderArgument(const std::string& path);

// Runs a command line as a hidden process and waits for it. A command line
// ending in ".cmd" is a job script, carried out by the system's command
// interpreter (vandrel-cmd from the program folder on Linux, cmd.exe on
// Windows). Returns 0 when nothing could be started. A job script's encoder
// gets `handedDown`, the file it writes into, `alsoHandedDown` and the held
// `inputs` (see platform::RunJobScript).
std::uint32_t ExecAndWait(const std::string& commandLine, std::uint16_t showWindow,
                          const platform::WaitTick& tick = {},
                          const platform::FileBeside* handedDown = nullptr, std::intptr_t alsoHandedDown = -1,
                          std::span<const std::intptr_t> inputs = {});

inline constexpr std::uint16_t kShowHidden = 0;  // SW_HIDE

} // namespace vandrel
