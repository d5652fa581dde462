#include "engine/job.h"

#include "engine/errors.h"
#include "engine/script_quoting.h"
#include "engine/work_folder.h"

namespace vandrel {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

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

bool HasLineBreak(const std::string& path) noexcept
{
    return path.find_first_of("\r\n") != std::string::npos;
}

std::string JobScriptText(const JobRequest& request)
{
    std::string script;
    if (!request.overwrite)
        script.append("@echo off").append(kLineEnd);
    script += QuotedScriptPath(request.encoderPath);
    script += request.kind == JobKind::MakePatch ? " -f -e -s " : " -f -d -s ";
    script += QuotedScriptPath(request.sourcePath) + " " + QuotedScriptPath(request.inputPath) + " " + QuotedScriptPath(request.outputPath);
    script += " 2>" + QuotedScriptPath(request.workFolder + std::string(kErrorLogName));
    script.append(kLineEnd);
    script += "echo %ERRORLEVEL% >" + QuotedScriptPath(request.workFolder + std::string(kEventLogName));
    script.append(kLineEnd);
    script.append("del %0").append(kLineEnd);
    return script;
}

void RunPatchJob(const JobRequest& request, const ReportStep& report, const platform::WaitTick& tick)
{
    for (const std::string* path : {&request.sourcePath, &request.inputPath, &request.outputPath,
                                    &request.workFolder, &request.encoderPath}) {
        if (HasLineBreak(*path))
            throw PlatformError("A file path cannot hold a line break: " + *path);
        if (!platform::PathFitsCodePages(*path))
            throw PlatformError("A file path holds characters the system's code page cannot carry: " + *path);
    }

    const std::string& work = request.workFolder;
    const std::string scriptPath = work + std::string(kJobScriptName);
    platform::WriteTextFile(scriptPath, platform::InterpreterText(JobScriptText(request)));
    ExtractEncoder(work);
    bool cancelled = false;
    ExecAndWait(scriptPath, kShowHidden, [&](platform::RunningProcesses& running) {
        if (tick)
            tick(running);
        cancelled = cancelled || running.Stopped();
    });

    if (cancelled) {
        // The interpreter was stopped before it could delete its script or
        // write the outcome: nothing of the job is kept.
        DeleteScratchFiles(work, CancelCleanUp());
        report(JobOutcome{JobOutcome::Kind::Cancelled, {}});
        return;
    }

    const std::string errorText = platform::ReadFirstLine(work + std::string(kErrorLogName));
    if (!errorText.empty()) {
        report(JobOutcome{JobOutcome::Kind::ErrorText, errorText});
        DeleteScratchFiles(work, ErrorTextCleanUp());
        return;
    }

    const std::string status = platform::ReadFirstLine(work + std::string(kEventLogName));
    DeleteScratchFiles(work, VerdictCleanUp());
    report(JobOutcome{IsSuccessStatus(status) ? JobOutcome::Kind::Succeeded : JobOutcome::Kind::Failed, {}});
}

std::uint32_t ExecAndWait(const std::string& commandLine, std::uint16_t /*showWindow*/,
                          const platform::WaitTick& tick)
{
    // Every process started here is hidden: no console or terminal, and no
    // inherited handles.
    const std::optional<int> status = EndsWithScriptExtension(commandLine)
                                          ? platform::RunJobScript(commandLine, tick)
                                          : platform::RunHidden(commandLine, {}, tick);
    return status ? static_cast<std::uint32_t>(*status) : 0u;
}

} // namespace vandrel
