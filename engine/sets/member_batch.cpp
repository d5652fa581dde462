/*
 * Writes one batch script that runs the encoder for each member in turn and, when making, then
 * decodes each new patch as a trial. It runs that script as a single process and judges each
 * member from the scratch files the script leaves behind: the exit level of each program, and,
 * when making, the digest of each trial's output. Writing the script, polling progress, reading
 * results and removing leftovers all name the files through ScratchName, so they must agree on
 * each member's index and suffix.
 */
#include "engine/sets/member_batch.h"

#include "engine/encoder/job_script.h"
#include "engine/encoder/script_quoting.h"
#include "engine/integrity/file_digest.h"
#include "engine/platform/files.h"
#include "engine/platform/folder_outputs.h"
#include "engine/platform/processes.h"

#include <filesystem>

namespace vandrel::sets {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBatchScriptName = "batch.cmd";

std::string Quoted(const std::string& path) { return QuotedScriptPath(EncoderArgument(path)); }

// The scratch files of member `index`: its messages, its status, and (making) its trial's.
std::string ScratchName(const BatchPrograms& programs, std::size_t index, std::string_view what)
{
    // Example: scratch "C:/w/s/", index 3 and "status" give "C:/w/s/3.status"; this relies on the
    // scratch folder ending in its separator.
    return programs.scratch + std::to_string(index) + "." + std::string(what);
}

// One program's line and the line that records its status, as the single
// job's script has them.
void AddRun(std::string& script, const std::string& command, const std::string& errors, const std::string& status)
{
    // The echo comes right after the program, so %ERRORLEVEL% still holds that program's exit
    // level when it is written to the status file.
    script.append(command).append(" 2>").append(QuotedScriptPath(errors)).append(kLineEnd);
    script.append("echo %ERRORLEVEL% >").append(QuotedScriptPath(status)).append(kLineEnd);
}

std::string BatchScript(bool making, std::span<const BatchMember> members, const BatchPrograms& programs)
{
    std::string script = "@echo off";
    script.append(kLineEnd);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const BatchMember& member = members[i];
        std::string command = QuotedScriptPath(programs.encoder);
        if (making) {
            command += " -f -e ";
            // -B and -S appear only when the member carries them, so the batch passes the same
            // options its own job would take.
            if (member.sourceWindow)
                command += "-B " + std::to_string(*member.sourceWindow) + " ";
            if (member.withoutSecondaryCompression)
                command += "-S none ";
            command += QuotedScriptPath("-A=" + member.header) + " ";
        } else {
            command += " -f -d ";
        }
        command += "-s " + Quoted(member.original) + " " + Quoted(member.input) + " " + Quoted(member.output);
        AddRun(script, command, ScratchName(programs, i, "err"), ScratchName(programs, i, "status"));
    }
    if (!making)
        return script;
    // Each made patch is decoded as any user would decode it: without the
    // encoder's own options, by the built-in decoder.
    script.append("set XDELTA=").append(kLineEnd);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const BatchMember& member = members[i];
        const std::string command = QuotedScriptPath(programs.trialDecoder) + " -f -d -s " + Quoted(member.original) +
                                    " " + Quoted(member.output) + " " + Quoted(ScratchName(programs, i, "trial"));
        AddRun(script, command, ScratchName(programs, i, "trial-err"), ScratchName(programs, i, "trial-status"));
    }
    return script;
}

bool Succeeded(const BatchPrograms& programs, std::size_t index, std::string_view status)
{
    // A member counts as succeeded only when the first line its echo wrote reads as a success.
    return IsSuccessStatus(platform::ReadFirstLine(ScratchName(programs, index, status)));
}

void Remove(const std::string& path)
{
    std::error_code ignored;
    // Errors are ignored because some scratch files, such as the trial's files when applying, are
    // never written.
    std::filesystem::remove(platform::NativePath(path), ignored);
}

} // namespace

bool FitsABatch(const BatchMember& member, const BatchPrograms& programs)
{
    // Every path written into the script is checked, the programs' paths included; one that fails
    // sends the member to a job of its own.
    for (const std::string* path : {&member.original, &member.input, &member.output, &programs.encoder,
                                    &programs.trialDecoder, &programs.scratch}) {
        if (HasLineBreak(*path) || !platform::PathFitsCodePages(*path))
            return false;
    }
    return !HasLineBreak(member.header) && platform::PathFitsCodePages(member.header);
}

std::optional<std::vector<bool>> RunMemberBatch(bool making, std::span<const BatchMember> members,
                                                const BatchPrograms& programs, const BatchTick& tick)
{
    const std::string script = programs.scratch + std::string(kBatchScriptName);
    platform::WriteTextFile(script, platform::InterpreterText(BatchScript(making, members, programs)));
    bool stopped = false;
    std::size_t working = 0;  // a member's status file says it has ended
    ExecAndWait(script, kShowHidden, [&](platform::RunningProcesses& running) {
        // `working` moves past each member whose status file exists and stops at the last index.
        // Example: with five members and status files 0 and 1 present, it becomes 2; once all have
        // ended, it stays at 4.
        while (working + 1 < members.size() &&
               platform::KindOfEntry(ScratchName(programs, working, "status")) != platform::EntryKind::Missing)
            ++working;
        if (tick)
            tick(running, working);
        // Once set, `stopped` stays set, so a later tick cannot clear it.
        stopped = stopped || running.Stopped();
    });
    Remove(script);
    std::vector<bool> done(members.size(), false);
    std::vector<std::string> trials;
    // After a stop, no member is judged and no trial is collected, so every member stays not done.
    for (std::size_t i = 0; i < members.size() && !stopped; ++i) {
        done[i] = Succeeded(programs, i, "status") && (!making || Succeeded(programs, i, "trial-status"));
        trials.push_back(ScratchName(programs, i, "trial"));
    }
    if (making && !stopped) {
        // The proof: every trial rebuilt the digest of the target that was hashed.
        const auto hashed = HashManyFiles(trials, [&](platform::RunningProcesses& running) {
            if (tick)
                tick(running, members.size() - 1);
        });
        // If hashing was stopped, the whole batch reports nullopt.
        stopped = !hashed;
        for (std::size_t i = 0; i < members.size() && hashed; ++i)
            done[i] = done[i] && (*hashed)[i].digest == members[i].targetDigest;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::string_view what : {"err", "status", "trial", "trial-err", "trial-status"})
            Remove(ScratchName(programs, i, what));
        // The outputs of failed or stopped members are removed, so no half-made file remains when
        // the member is later run through a job of its own.
        if (stopped || !done[i])
            Remove(members[i].output);
    }
    if (stopped)
        return std::nullopt;
    return done;
}

} // namespace vandrel::sets
