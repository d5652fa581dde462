/*
 * Runs the make-set and apply-set commands. Making turns an original folder and a target folder
 * into a zip of per-file patches with a manifest; applying rebuilds the target folder from the
 * original folder and such a set. Each command gets one SetRun. Run reads the three fields, clears
 * scratch folders left by ended runs, and calls Make or Apply, turning each way they end into one
 * CommandEnding that its Ended guard reports. Make hashes both folders, pairs targets with
 * originals, builds patches in a scratch folder through MemberRuns, and writes the archive through
 * a temporary output. Apply checks the manifest, hashes candidate originals, stages every target,
 * re-hashes what no patch checked, and renames the staging folder onto the output.
 */
#include "engine/sets/set_commands.h"

#include "engine/commands/command_report.h"
#include "engine/commands/command_texts.h"
#include "engine/commands/input_digests.h"
#include "engine/encoder/work_folder.h"
#include "engine/integrity/armor_header.h"
#include "engine/integrity/file_digest.h"
#include "engine/job/temporary_output.h"
#include "engine/platform/errors.h"
#include "engine/platform/files.h"
#include "engine/platform/folder_outputs.h"
#include "engine/sets/content_pairing.h"
#include "engine/sets/folder_files.h"
#include "engine/sets/member_runs.h"
#include "engine/sets/member_paths.h"
#include "engine/sets/scratch_folder.h"
#include "engine/sets/set_archive.h"
#include "engine/sets/set_manifest.h"
#include "engine/sets/set_names.h"
#include "engine/sets/set_texts.h"
#include "engine/tuning/secondary_compression.h"
#include "engine/tuning/source_window.h"

#include <exception>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace vandrel::sets {
namespace {

// Most lines a list in a message shows; the rest is counted.
constexpr std::size_t kMostListedLines = 20;

// The end of a set run that a notice or a member's failure brings: the
// message has been shown.
struct SetEnded {
    CommandEnding ending;
};

// Puts each of the first 20 lines after a newline; 23 lines give those 20 and one last line
// counting the other 3.
std::string Listed(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < kMostListedLines; ++i)
        text.append("\n").append(lines[i]);
    if (lines.size() > kMostListedLines) {
        text.append("\n").append(kAndMore).append(std::to_string(lines.size() - kMostListedLines)).append(kMoreCount);
    }
    return text;
}

// An empty path counts as no folder, and a failed query reads as false.
bool IsFolder(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_directory(platform::NativePath(path), error);
}

// Refuse and Stop show their message and throw SetEnded, so any check anywhere inside Make or
// Apply ends the run at once.
class SetRun final {
public:
    SetRun(CommandPage& page, const CommandContext& context, bool making)
        : m_page(page), m_context(context), m_making(making)
    {
    }

    void Run()
    {
        // Ended reports m_ending as Run leaves, but not while an exception that the handlers below
        // did not catch is still passing through; the count of uncaught exceptions taken at
        // construction tells the two apart.
        struct Ended {
            SetRun& run;
            int exceptions = std::uncaught_exceptions();
            ~Ended()
            {
                if (std::uncaught_exceptions() == exceptions)
                    run.m_page.CommandEnded(run.m_ending);
            }
        } ended{*this};
        // The work folder comes from the context's temp folder when one is set.
        m_work = m_context.tempFolder.empty() ? GetWorkFolder() : GetWorkFolder(m_context.tempFolder);
        // Leftovers are cleared before a new scratch folder is noted in the same work folder.
        RemoveLeftScratchFolders(m_work);
        for (int i = 0; i < 3; ++i)
            m_fields[i] = m_page.FieldText(i);
        try {
            m_making ? Make() : Apply();
        } catch (const SetEnded& end) {
            m_ending = end.ending;
        } catch (const OutputTakenError&) {
            // The output name was taken by something else after Apply's existence check, when the
            // staging folder was renamed.
            m_ending = CommandEnding::Failed;
            EndWith(m_fields[2] + std::string(kOutputTaken));
        } catch (const PlatformError& error) {
            // Platform and file-system errors show their own text as a failure. Any other
            // exception leaves Run uncaught, and Ended then reports nothing.
            m_ending = CommandEnding::Failed;
            m_page.EndJobProgress();
            m_page.ShowPlatformError(error.what());
            SetIdle();
        } catch (const fs::filesystem_error& error) {
            m_ending = CommandEnding::Failed;
            m_page.EndJobProgress();
            m_page.ShowPlatformError(error.what());
            SetIdle();
        }
    }

private:
    // Puts back the idle caption of whichever command is running.
    void SetIdle() { m_page.SetButton(true, std::string(m_making ? kMakePatchCaption : kApplyPatchCaption)); }

    void EndWith(const std::string& text)
    {
        m_page.EndJobProgress();
        Notice(m_page, text);
        SetIdle();
    }
    // The ending defaults to Refused; a read or check failure passes Failed.
    [[noreturn]] void Refuse(const std::string& text, CommandEnding ending = CommandEnding::Refused)
    {
        EndWith(text);
        throw SetEnded{ending};
    }
    // A stop the user asked for: the message, the idle button, and the Stopped ending.
    [[noreturn]] void Stop()
    {
        m_page.EndJobProgress();
        m_page.ShowMessage(m_fields[2] + std::string(kCancelled), "信息", kMbIconInformation | kMbOk);
        SetIdle();
        throw SetEnded{CommandEnding::Stopped};
    }
    // As a single file's success is told; the fields are emptied for the next job.
    void Succeed(const std::string& text, bool replaced)
    {
        m_page.EndJobProgress();
        m_ending = CommandEnding::Succeeded;
        m_page.ShowMessage(text, replaced ? "提示" : "信息", kMbIconInformation | kMbOk);
        SetIdle();
        for (int i = 0; i < 3; ++i)
            m_page.SetFieldText(i, std::string());
    }

    // The wait callback keeps the page responsive and stops the running processes when asked.
    // Otherwise it shows progress as base plus the bytes read so far.
    platform::WaitTick Tick(const std::string& what, std::uint64_t base)
    {
        return [this, what, base](platform::RunningProcesses& running) {
            m_page.KeepAlive();
            if (m_page.StopRequested())
                running.Stop();
            else
                m_progress->Show(what, base + running.SampleIo().bytesRead);
        };
    }

    // Fills in each file's digest, two files at a time under one wait; stops the set when asked.
    void HashAll(std::vector<FolderFile*> files, const std::string& what, std::uint64_t& done)
    {
        std::vector<std::string> paths;
        for (const FolderFile* file : files)
            paths.push_back(SystemText(file->path));
        const auto hashed = HashManyFiles(paths, Tick(what, 0), platform::IoTotals{done, 0});
        // A null result means the wait was stopped.
        if (!hashed)
            Stop();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // A file without a digest could not be read, which ends the set as a failure.
            if (!(*hashed)[i].digest)
                Refuse(paths[i] + std::string(kUnreadable), CommandEnding::Failed);
            files[i]->digest = *(*hashed)[i].digest;
            files[i]->stamp = (*hashed)[i].stamp;
            // done grows by each file's size after it is hashed, which moves the shared progress
            // figure.
            done += files[i]->size;
        }
    }

    // Runs the members; a stop or a member's failure ends the set.
    void RunMembers(std::vector<MemberPlan>& plans, const fs::path& scratch,
                    const std::function<void(MemberPlan&)>& prepare, const std::function<void(MemberPlan&)>& finish)
    {
        try {
            // The member runs share m_done and the progress object with the hashing that came
            // before them.
            MemberRuns(m_page, m_context, m_work, m_making, *m_progress, m_done).Run(plans, scratch, prepare, finish);
        } catch (const MembersStopped&) {
            // The two member outcomes are mapped onto the run's own Stop and Refuse.
            Stop();
        } catch (const MemberFailed& failed) {
            Refuse(failed.text, failed.ending);
        }
    }

    // ---- make ----

    void Make()
    {
        const fs::path originalFolder = platform::NativePath(m_fields[0]), targetFolder = platform::NativePath(m_fields[1]),
                       setFile = platform::NativePath(m_fields[2]);
        // Only the target field is checked here; the original field is already known to be a
        // folder when the command was chosen through NamesASet.
        if (!IsFolder(m_fields[1]))
            Refuse(std::string(kFolderAndFile));
        // Neither folder may contain the other, or one listing would take in the other's files.
        if (IsSameOrInside(originalFolder, targetFolder) || IsSameOrInside(targetFolder, originalFolder))
            Refuse(std::string(kNestedFolders));
        if (m_fields[2].empty() || IsFolder(m_fields[2]))
            Refuse(std::string(kMakePatchTexts.emptyField[2]));
        // A set file inside either input folder would itself be listed as an input.
        if (IsSameOrInside(setFile, originalFolder) || IsSameOrInside(setFile, targetFolder))
            Refuse(std::string(kSetInsideInput));
        std::optional<platform::FileStamp> replacing;
        if (platform::FileExists(m_fields[2])) {
            const int answer = m_page.ShowMessage(m_fields[2] + " 文件已存在" + "是否要覆盖该文件？ ",
                                                  std::string(kNoticeCaption), kMbIconInformation | kMbYesNo);
            // Declining ends the run as Declined, with no further message.
            if (answer != kIdYes)
                throw SetEnded{CommandEnding::Declined};
            // The stamp of the file being replaced is kept and handed to PutInPlace when the set
            // is written.
            replacing = platform::StampOfFile(m_fields[2]);
        }
        // The button turns busy only after every refusal that a field's value can cause.
        m_page.SetButton(false, std::string(kBusyCaption));

        FolderListing originals = ListFolderFiles(originalFolder);
        FolderListing targets = ListFolderFiles(targetFolder);
        CheckTargets(targets);
        std::vector<FolderFile*> toHash;
        std::uint64_t total = 0;
        // total first counts each file once, for the hashing read.
        for (FolderListing* listing : {&originals, &targets}) {
            for (FolderFile& file : listing->files) {
                toHash.push_back(&file);
                total += file.size;
            }
        }
        for (const FolderFile& target : targets.files)
            total += target.size;  // each member's own run reads about both files again
        // The bar runs to twice the total, and each member's weight below is doubled too. With
        // originals of 10 MB and targets of 30 MB, total is 70 MB and the bar's full length is 140
        // MB.
        m_progress.emplace(m_page, 2 * total);
        HashAll(toHash, std::string(kReadingFiles), m_done);
        const std::optional<std::vector<TargetChoice>> choices =
            ChooseOriginals(originals.files, targets.files, Tick(std::string(kPairingFiles), m_done));
        if (!choices)
            Stop();

        SetManifest manifest = ManifestFor(originals.files, targets.files, *choices);
        // Patches go into a scratch folder beside the set file. It is never renamed, so it is
        // removed with everything in it when Make returns or throws.
        ScratchFolder parts(setFile, "parts", m_work);
        // A zero-byte file stands in as the original of each Whole target.
        const fs::path empty = parts.path() / "empty";
        std::ofstream(empty, std::ios::binary).flush();
        std::size_t count = 0;
        // count is the number of members that need a patch; copies carry none.
        for (const SetTarget& target : manifest.targets)
            count += target.making == TargetMaking::Copy ? 0 : 1;
        const fs::path batchScratch = parts.path() / "batch";
        fs::create_directory(batchScratch);
        // These maps from relative path to listed file serve the stamp checks done after batched
        // members.
        std::map<std::string, const FolderFile*> originalFiles, targetFiles;
        for (const FolderFile& file : originals.files)
            originalFiles.emplace(file.relative, &file);
        for (const FolderFile& file : targets.files)
            targetFiles.emplace(file.relative, &file);
        std::vector<MemberPlan> plans;
        for (const SetTarget& target : manifest.targets) {
            if (target.making == TargetMaking::Copy)
                continue;
            const bool whole = target.making == TargetMaking::Whole;
            const std::uint64_t originalSize = whole ? 0 : manifest.originals[target.original].size;
            // Members are numbered from 1 in manifest order, skipping copies, and each number
            // names its patch file.
            MemberPlan plan{plans.size() + 1, count, &target, target.path};
            plan.original =
                SystemText(whole ? empty : PathUnder(originalFolder, manifest.originals[target.original].path));
            plan.input = SystemText(PathUnder(targetFolder, target.path));
            plan.output = SystemText(parts.path() / (std::to_string(plan.number) + std::string(kMemberExtension)));
            plan.weight = 2 * (target.size + originalSize);
            // A member is batched only when both its target and its original are within
            // kMostBatchedFileBytes.
            plan.batched = target.size <= kMostBatchedFileBytes && originalSize <= kMostBatchedFileBytes;
            plans.push_back(std::move(plan));
        }
        const auto prepare = [&](MemberPlan& plan) {
            // Only batched members need preparing; the others run as their own jobs.
            if (!plan.batched)
                return;
            const SetTarget& target = *plan.target;
            const bool whole = target.making == TargetMaking::Whole;
            const NeededOriginal* original = whole ? nullptr : &manifest.originals[target.original];
            // A Whole target, or an original of size 0, is described to the header as having no
            // original.
            plan.batch = BatchMember{plan.original, plan.input, plan.output,
                                     PatchHeaderFor(plan.original, original ? original->digest : std::string(),
                                                    !original || original->size == 0, plan.input, target.digest),
                                     target.digest};
            // The look at the data, as the member's own job would take it.
            const platform::WaitTick tick = Tick(MemberRuns::Title(plan), m_done);
            const SourceWindowChoice window = SourceWindowForJob(plan.original, plan.input, tick);
            const SecondaryCompressionChoice secondary = SecondaryCompressionForJob(plan.original, plan.input, tick);
            // A stop asked for during either look ends the set.
            if (window.stopped || secondary.stopped)
                Stop();
            plan.batch.sourceWindow = window.window;
            plan.batch.withoutSecondaryCompression = secondary.withoutSecondaryCompression;
        };
        const auto finish = [&](MemberPlan& plan) {
            const SetTarget& target = *plan.target;
            const bool whole = target.making == TargetMaking::Whole;
            // The digests the member's proof checked are the manifest's, and
            // a batch's inputs are still the files that were hashed.
            const std::optional<ArmorDigests> digests = ReadPatchDigests(plan.output);
            // Whole members skip the digest comparison; every other member's patch must carry the
            // manifest's target and original digests.
            bool matches = whole || (digests && digests->targetDigest == target.digest &&
                                     digests->sourceDigest == manifest.originals[target.original].digest);
            // A batched member's inputs must still carry the stamps taken when they were hashed; a
            // changed stamp means a file changed in between.
            if (plan.batchDone) {
                const FolderFile* targetFile = targetFiles.at(target.path);
                matches = matches && platform::StampOfFile(plan.input) == targetFile->stamp;
                if (!whole) {
                    const FolderFile* originalFile = originalFiles.at(manifest.originals[target.original].path);
                    matches = matches && platform::StampOfFile(plan.original) == originalFile->stamp;
                }
            }
            if (!matches)
                Refuse(plan.input + std::string(kMakePatchTexts.inputChanged));
        };
        RunMembers(plans, batchScratch, prepare, finish);
        // Each patch is filed in the set under its target's MemberName.
        std::vector<std::pair<std::string, fs::path>> members;
        for (const MemberPlan& plan : plans)
            members.emplace_back(MemberName(*plan.target), platform::NativePath(plan.output));
        WriteTheSet(manifest, members, replacing);
        Succeed(m_fields[2] + std::string(kSetMade), replacing.has_value());
    }

    void CheckTargets(const FolderListing& targets)
    {
        // Links that lead outside the folder, and an empty target folder, are refused before any
        // other check.
        if (!targets.linksOut.empty())
            Refuse(std::string(kLinksOut) + Listed(targets.linksOut));
        if (targets.files.empty())
            Refuse(std::string(kNoTargets));
        std::vector<std::string> refusals;
        std::map<std::string, std::string> byKey;
        for (const FolderFile& file : targets.files) {
            if (const std::optional<std::string> refusal = MemberPathRefusal(file.relative))
                refusals.push_back(*refusal);
            // The first path with a given folded key is kept; each later one is reported next to
            // it.
            const auto [at, added] = byKey.emplace(CaseFoldedKey(file.relative), file.relative);
            if (!added)
                refusals.push_back("“" + at->second + "”、“" + file.relative + "”" + std::string(kCaseTwins));
        }
        if (!refusals.empty())
            Refuse(std::string(kTargetsRefused) + Listed(refusals));
    }

    // Each non-Whole target gets the index of its original in manifest.originals, which lists each
    // needed original once, in order of first use. Targets that choose originals 5, 2 and 5 give
    // originals [5, 2] and indexes 0, 1, 0.
    static SetManifest ManifestFor(const std::vector<FolderFile>& originals, const std::vector<FolderFile>& targets,
                                   const std::vector<TargetChoice>& choices)
    {
        SetManifest manifest;
        std::map<std::size_t, std::size_t> neededIndex;
        for (std::size_t t = 0; t < targets.size(); ++t) {
            SetTarget target{targets[t].relative, targets[t].size, targets[t].digest, choices[t].making};
            if (choices[t].making != TargetMaking::Whole) {
                const auto [at, added] = neededIndex.emplace(choices[t].original, manifest.originals.size());
                if (added) {
                    const FolderFile& original = originals[choices[t].original];
                    manifest.originals.push_back({original.relative, original.size, original.digest});
                }
                target.original = at->second;
            }
            manifest.targets.push_back(std::move(target));
        }
        return manifest;
    }

    void WriteTheSet(const SetManifest& manifest, const std::vector<std::pair<std::string, fs::path>>& members,
                     const std::optional<platform::FileStamp>& replacing)
    {
        std::string reason;
        // The archive is written into a TemporaryOutput and put in place only after Finish and
        // every add have succeeded.
        std::optional<TemporaryOutput> output = TemporaryOutput::Create(m_fields[2], reason);
        if (!output)
            throw PlatformError("Cannot create file \"" + m_fields[2] + "\". " + reason);
        SetArchiveWriter archive(output->file());
        // The manifest is the first member. After a failure, && skips the remaining AddFile calls,
        // but the stop check still runs for each.
        bool written = archive.AddText(std::string(kManifestName), ManifestText(manifest));
        for (const auto& [name, path] : members) {
            m_page.KeepAlive();
            if (m_page.StopRequested())
                Stop();
            written = written && archive.AddFile(name, path);
        }
        // Finish is called before written is read, so the archive is closed either way.
        if (!archive.Finish() || !written)
            throw PlatformError("Cannot write file \"" + m_fields[2] + "\". Stream write error");
        output->PutInPlace(replacing);
    }

    // ---- apply ----

    void Apply()
    {
        const fs::path originalFolder = platform::NativePath(m_fields[0]), set = platform::NativePath(m_fields[1]),
                       outputFolder = platform::NativePath(m_fields[2]);
        // The set field may name an unzipped set folder or a zip file.
        const bool unzipped = IsFolder(m_fields[1]);
        if (m_fields[1].empty() || (!unzipped && !platform::FileExists(m_fields[1])))
            Refuse(std::string(kApplyPatchTexts.emptyField[1]));
        // Only an unzipped set folder can nest with the original folder.
        if (unzipped && (IsSameOrInside(originalFolder, set) || IsSameOrInside(set, originalFolder)))
            Refuse(std::string(kNestedSetFolders));
        if (m_fields[2].empty())
            Refuse(std::string(kApplyPatchTexts.emptyField[2]));
        if (IsSameOrInside(outputFolder, originalFolder) || (unzipped && IsSameOrInside(outputFolder, set)) ||
            IsSameOrInside(originalFolder, outputFolder))
            Refuse(std::string(kOutputInsideInput));
        std::error_code error;
        // symlink_status makes a dangling link at the output count as existing.
        if (fs::exists(fs::symlink_status(outputFolder, error)))
            Refuse(m_fields[2] + std::string(kOutputFolderExists));
        // The set is read before the button says busy: a file that is no set is a field's fault.
        std::unique_ptr<SetArchiveReader> archive;
        // archive is filled only for a zipped set; it stays open for the member extractions later
        // on.
        const SetManifest manifest = ReadTheManifest(set, unzipped, archive);
        m_page.SetButton(false, std::string(kBusyCaption));

        FolderListing listing = ListFolderFiles(originalFolder);
        // Only files whose size matches some original or target in the manifest can be needed, so
        // only those are hashed.
        std::set<std::uint64_t> sizes;
        for (const NeededOriginal& original : manifest.originals)
            sizes.insert(original.size);
        for (const SetTarget& target : manifest.targets)
            sizes.insert(target.size);
        std::vector<FolderFile*> candidates;
        std::uint64_t total = 0;
        for (FolderFile& file : listing.files) {
            if (sizes.contains(file.size)) {
                candidates.push_back(&file);
                total += file.size;
            }
        }
        // The progress total also counts each target's size and, for a Patch, its original's size,
        // for the member runs.
        for (const SetTarget& target : manifest.targets)
            total += target.size + (target.making == TargetMaking::Patch ? manifest.originals[target.original].size : 0);
        m_progress.emplace(m_page, total);
        HashAll(candidates, std::string(kFindingOriginals), m_done);
        std::map<std::string, fs::path> byDigest;
        // The first file with a digest wins; files with the same digest are interchangeable.
        for (const FolderFile* file : candidates)
            byDigest.emplace(file->digest, file->path);

        // Every original missing is told at once, before anything is written.
        std::vector<std::string> missing;
        std::set<std::size_t> told;
        for (const SetTarget& target : manifest.targets) {
            // A target whose digest is already present in the folder needs no original. Each
            // missing original is listed once, even when several targets need it.
            if (target.making == TargetMaking::Whole || byDigest.contains(target.digest))
                continue;
            const NeededOriginal& original = manifest.originals[target.original];
            if (!byDigest.contains(original.digest) && told.insert(target.original).second)
                missing.push_back(original.path + "（" + std::to_string(original.size) + " 字节，BLAKE3 " +
                                  original.digest + "）");
        }
        if (!missing.empty())
            Refuse(std::string(kMissingOriginals) + std::to_string(missing.size()) + std::string(kMissingOriginalsEnd) +
                   Listed(missing));

        // Staging is a scratch folder beside the output folder, renamed onto it only at the very
        // end.
        ScratchFolder staging(outputFolder, "staging", m_work);
        // The working folder takes kScratchPrefix, the prefix that target paths cannot carry.
        const fs::path scratch = staging.path() / (std::string(kScratchPrefix) + "member");
        fs::create_directory(scratch);
        const fs::path empty = scratch / "empty";
        std::ofstream(empty, std::ios::binary).flush();
        fs::create_directory(scratch / "batch");
        // What the set wrote without a patch's own check of its digest.
        std::vector<std::pair<std::string, const SetTarget*>> unchecked;
        std::vector<MemberPlan> plans;
        std::size_t number = 0;
        for (const SetTarget& target : manifest.targets) {
            ++number;
            const fs::path staged = PathUnder(staging.path(), target.path);
            fs::create_directories(staged.parent_path());
            const auto done = byDigest.find(target.digest);
            // A target whose bytes already exist, or a Copy, is copied from that file and checked
            // by hash later.
            if (done != byDigest.end() || target.making == TargetMaking::Copy) {
                // Already patched, or the same as an original: a copy, checked.
                const fs::path& from =
                    done != byDigest.end() ? done->second : byDigest.at(manifest.originals[target.original].digest);
                platform::CopyFileStartingWriteBack(SystemText(from), SystemText(staged));
                unchecked.push_back({SystemText(staged), &target});
                continue;
            }
            const bool whole = target.making == TargetMaking::Whole;
            const std::uint64_t originalSize = whole ? 0 : manifest.originals[target.original].size;
            // Here the number counts every target, copies included; for a zipped set it names the
            // extracted patch file.
            MemberPlan plan{number, manifest.targets.size(), &target, target.path};
            plan.original = SystemText(whole ? empty : byDigest.at(manifest.originals[target.original].digest));
            plan.input = SystemText(unzipped ? PathUnder(set, MemberName(target))
                                             : scratch / (std::to_string(number) + std::string(kMemberExtension)));
            plan.output = SystemText(staged);
            // Weights are not doubled here, in step with the undoubled progress total.
            plan.weight = target.size + originalSize;
            plan.batched = target.size <= kMostBatchedFileBytes && originalSize <= kMostBatchedFileBytes;
            plans.push_back(std::move(plan));
        }
        // Runs for every member: extracts its patch from a zipped set, then checks the patch's
        // digests against the manifest before anything is applied.
        const auto prepare = [&](MemberPlan& plan) {
            const SetTarget& target = *plan.target;
            if (!unzipped && !archive->Extract(MemberName(target), platform::NativePath(plan.input)))
                Refuse(m_fields[1] + std::string(kDamagedSet));
            const std::optional<ArmorDigests> digests = ReadPatchDigests(plan.input);
            if (target.making != TargetMaking::Whole &&
                !(digests && digests->targetDigest == target.digest &&
                  digests->sourceDigest == manifest.originals[target.original].digest))
                Refuse(m_fields[1] + std::string(kDamagedSet));
            plan.batch = BatchMember{plan.original, plan.input, plan.output};
        };
        const auto finish = [&](MemberPlan& plan) {
            // A file rebuilt in a batch, or from a patch without an
            // original, has had no job check its digest.
            if (plan.batchDone || plan.target->making == TargetMaking::Whole)
                unchecked.push_back({plan.output, plan.target});
            // An extracted patch is deleted once used, so extracted patches do not pile up in the
            // scratch folder.
            if (!unzipped)
                fs::remove(platform::NativePath(plan.input));
        };
        RunMembers(plans, scratch / "batch", prepare, finish);
        // The scratch folder goes before the rename, so it does not end up inside the output.
        fs::remove_all(scratch);
        CheckStaged(unchecked);
        staging.TakeName(outputFolder);
        Succeed(m_fields[2] + std::string(kSetApplied), false);
    }

    // Any failure to find, read or parse the manifest refuses the set as damaged.
    SetManifest ReadTheManifest(const fs::path& set, bool unzipped, std::unique_ptr<SetArchiveReader>& archive)
    {
        std::optional<std::string> text;
        if (unzipped) {
            const fs::path manifestPath = set / std::string(kManifestName);
            std::error_code error;
            // Only a regular file, not a link, within kMostManifestBytes is read; otherwise text
            // stays empty and the set is refused.
            if (fs::is_regular_file(fs::symlink_status(manifestPath, error)) &&
                fs::file_size(manifestPath) <= kMostManifestBytes) {
                std::ifstream in(manifestPath, std::ios::binary);
                text = std::string(std::istreambuf_iterator<char>(in), {});
            }
        } else {
            auto opened = SetArchiveReader::Open(m_fields[1]);
            if (std::holds_alternative<std::string>(opened))
                Refuse(m_fields[1] + std::string(kDamagedSet));
            archive = std::move(std::get<std::unique_ptr<SetArchiveReader>>(opened));
            text = archive->ReadText(std::string(kManifestName), kMostManifestBytes);
        }
        if (!text)
            Refuse(m_fields[1] + std::string(kDamagedSet));
        auto parsed = ParseManifest(*text);
        if (std::holds_alternative<std::string>(parsed))
            Refuse(m_fields[1] + std::string(kDamagedSet));
        SetManifest manifest = std::move(std::get<SetManifest>(parsed));
        // Two targets that one file system would give one name, or a file
        // that another target takes as its folder, cannot both be written.
        std::set<std::string> keys;
        for (const SetTarget& target : manifest.targets) {
            if (!keys.insert(CaseFoldedKey(target.path)).second)
                Refuse(m_fields[1] + std::string(kDamagedSet) + "\n" + "“" + target.path + "”" + std::string(kCaseTwins));
        }
        for (const SetTarget& target : manifest.targets) {
            // Each folder prefix of a path, such as "a" and "a/b" for "a/b/c", must not also be a
            // target's path.
            for (std::size_t slash = target.path.find('/'); slash != std::string::npos;
                 slash = target.path.find('/', slash + 1)) {
                if (keys.contains(CaseFoldedKey(target.path.substr(0, slash))))
                    Refuse(m_fields[1] + std::string(kDamagedSet));
            }
        }
        // Every member is where the manifest says, and inside the set.
        std::map<std::string, std::uint64_t> entries;
        if (archive) {
            for (const ArchiveEntry& entry : archive->Entries())
                entries.emplace(entry.name, entry.size);
        }
        // Copies carry no member. Every other target needs one, either among the zip's entries or
        // as a regular file in the set folder.
        for (const SetTarget& target : manifest.targets) {
            if (target.making == TargetMaking::Copy)
                continue;
            const bool present = archive ? entries.contains(MemberName(target))
                                         : platform::KindOfEntry(SystemText(PathUnder(set, MemberName(target)))) ==
                                               platform::EntryKind::RegularFile;
            if (!present)
                Refuse(m_fields[1] + std::string(kDamagedSet));
        }
        return manifest;
    }

    // The files the set wrote without a patch's own check are hashed once
    // more, then flushed (copies were only started to the disk).
    void CheckStaged(const std::vector<std::pair<std::string, const SetTarget*>>& staged)
    {
        std::vector<std::string> paths;
        for (const auto& [path, target] : staged)
            paths.push_back(path);
        const auto hashed =
            HashManyFiles(paths, Tick(std::string(kCheckingCopies), 0), platform::IoTotals{m_done, 0});
        if (!hashed)
            Stop();
        for (std::size_t i = 0; i < staged.size(); ++i) {
            // A mismatch means the written file differs from what the manifest promised, which
            // ends the run as Failed.
            if ((*hashed)[i].digest != staged[i].second->digest)
                Refuse(m_fields[2] + "/" + staged[i].second->path + std::string(kOutputMismatch), CommandEnding::Failed);
            m_done += staged[i].second->size;
        }
        // Files are flushed only after every check has passed.
        platform::FlushFiles(paths);
    }

    CommandPage& m_page;
    const CommandContext& m_context;
    bool m_making;
    std::string m_work;
    std::string m_fields[3];
    std::optional<SetProgress> m_progress;
    std::uint64_t m_done = 0;
    // Starts as Refused; Succeed and the handlers in Run change it.
    CommandEnding m_ending = CommandEnding::Refused;
};

} // namespace

// A set is meant exactly when the original field names a folder.
bool NamesASet(const std::string& original) { return IsFolder(original); }

void RunMakeSetCommand(CommandPage& page, const CommandContext& context) { SetRun(page, context, true).Run(); }

void RunApplySetCommand(CommandPage& page, const CommandContext& context) { SetRun(page, context, false).Run(); }

namespace {

// A file where a set needs a folder, or the other way round: told before
// anything runs, and the fields kept to be corrected.
void RefuseMixedFields(CommandPage& page, std::string_view text)
{
    Notice(page, text);
    page.CommandEnded(CommandEnding::Refused);
}

} // namespace

void RunMakePatchOrSetCommand(CommandPage& page, const CommandContext& context)
{
    if (NamesASet(page.FieldText(0)))
        return RunMakeSetCommand(page, context);
    if (IsFolder(page.FieldText(1)))
        return RefuseMixedFields(page, kFolderAndFile);
    RunMakePatchCommand(page, context);
}

void RunApplyPatchOrSetCommand(CommandPage& page, const CommandContext& context)
{
    if (NamesASet(page.FieldText(0)))
        return RunApplySetCommand(page, context);
    // A set dropped on the original's field, or a set beside an original file.
    if (HasSetExtension(page.FieldText(0)) || HasSetExtension(page.FieldText(1)) || IsFolder(page.FieldText(1)))
        return RefuseMixedFields(page, kSetNeedsFolders);
    RunApplyPatchCommand(page, context);
}

} // namespace vandrel::sets
