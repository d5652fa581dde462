/*
 * Builds the batch script that a job runs, and starts processes hidden. JobScriptText puts one
 * encoder command line together from a JobRequest: encode with an optional source window,
 * secondary compression turned off and a header for make-patch, or decode with an optional input
 * block for apply. It sends the encoder's errors to one work-folder file and writes its exit
 * status to another, and the script then deletes itself. ExecAndWait runs a ".cmd" command line as
 * a job script and anything else as a plain hidden program.
 */
#include "engine/encoder/job_script.h"

#include "engine/encoder/script_quoting.h"

namespace vandrel {
namespace {

// Each script line ends with CR LF.
constexpr std::string_view kLineEnd = "\r\n";

// Compares the last four characters with ".cmd", folding only ASCII capitals, so "JOB.CMD"
// matches; a command line shorter than four characters never does.
bool EndsWithScriptExtension(const std::string& commandLine)
{
    constexpr std::string_view extension = ".cmd";
    if (commandLine.size() < extension.size())
        return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        char c = commandLine[commandLine.size() - extension.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != extension[i])
            return false;
    }
    return true;
}

} // namespace

// The encoder would read a word starting with "-" as an option, so "-x.bin" becomes "./-x.bin" and
// still names the same file.
std::string EncoderArgument(const std::string& path)
{
    if (path.starts_with('-'))
        return "./" + path;
    return path;
}

// A lone CR or LF counts too, since either would split the script line that names the path.
bool HasLineBreak(const std::string& path) noexcept
{
    return path.find_first_of("\r\n") != std::string::npos;
}

std::string JobScriptText(const JobRequest& request, std::optional<std::uint64_t> sourceWindow,
                          const JobScriptSettings& settings)
{
    std::string script;
    // An output written to the standard output must get nothing else: the
    // interpreter echoes no command into it.
    const bool toStandardOutput = request.outputPath.empty();
    if (!request.overwrite || toStandardOutput)
        script.append("@echo off").append(kLineEnd);
    // An empty XDELTA clears the user's variable, so for this job the encoder reads no options
    // from it.
    if (settings.withoutEncoderOptions)
        script.append("set XDELTA=").append(kLineEnd);
    script += QuotedScriptPath(request.encoderPath);
    if (request.kind == JobKind::MakePatch) {
        script += " -f -e ";
        if (sourceWindow)
            script += "-B " + std::to_string(*sourceWindow) + " ";
        if (request.withoutSecondaryCompression)
            script += "-S none ";
        // "-A=" takes every text after it as the header, even one that begins
        // with "-" or "=" (3.0.11 strips the one "=" and reads no further).
        if (!request.applicationHeader.empty())
            script += QuotedScriptPath("-A=" + request.applicationHeader) + " ";
    } else {
        script += " -f -d ";
        if (settings.inputBlock)
            script += "-W " + std::to_string(*settings.inputBlock) + " ";
    }
    if (toStandardOutput)
        script += "-c ";
    script += "-s " + QuotedScriptPath(EncoderArgument(request.sourcePath));
    if (!request.inputPath.empty())
        script += " " + QuotedScriptPath(EncoderArgument(request.inputPath));
    if (!toStandardOutput)
        script += " " + QuotedScriptPath(EncoderArgument(request.outputPath));
    script += " 2>" + QuotedScriptPath(request.workFolder + std::string(settings.errors));
    script.append(kLineEnd);
    // %ERRORLEVEL% here is the encoder's exit status, so the job can read it back from the events
    // file; "del %0" then removes the script by its own name.
    script += "echo %ERRORLEVEL% >" + QuotedScriptPath(request.workFolder + std::string(settings.events));
    script.append(kLineEnd);
    script.append("del %0").append(kLineEnd);
    return script;
}

std::uint32_t ExecAndWait(const std::string& commandLine, std::uint16_t /*showWindow*/,
                          const platform::WaitTick& tick, const platform::FileBeside* handedDown,
                          std::intptr_t alsoHandedDown, std::span<const std::intptr_t> inputs)
{
    // Every process started here is hidden: no console or terminal, and no
    // inherited handles.
    const std::optional<int> status = EndsWithScriptExtension(commandLine)
                                          ? platform::RunJobScript(commandLine, tick, handedDown, alsoHandedDown, inputs)
                                          : platform::RunHidden(commandLine, {}, tick);
    // A run that yields no status returns 0, the same value as a zero exit status.
    return status ? static_cast<std::uint32_t>(*status) : 0u;
}

} // namespace vandrel
