#include "engine/commands/input_digests.h"

#include "engine/commands/command_texts.h"
#include "engine/platform/detached_work.h"
#include "engine/platform/errors.h"
#include "engine/platform/paths.h"
#include "engine/texts/shown_names.h"

namespace vandrel {
namespace {

// A hashed input that could not be read (through `reader`): a file swapped
// for a FIFO or the like is refused; one that changed while it was read ends
// the job; for any other (gone, unreadable) the encoder says what is wrong.
std::optional<std::string> UnhashedInput(const std::string& path, const std::string& reader, const HashedFile& hashed)
{
    if (hashed.digest)
        return std::nullopt;
    if (platform::IsSpecialFile(reader))
        return path + std::string(kNotARegularFile);
    if (hashed.stamp && platform::StampOfFile(reader) != hashed.stamp)
        throw InputChangedError(path);
    return std::nullopt;
}

// For a patch with digests: is the chosen original the one the patch was
// made from? Returns nullopt to go on, or the notice that ends the job;
// raises InputChangedError when it changed while it was hashed. An original
// that cannot be read is left to the encoder to report.
std::optional<std::string> OriginalNotice(const std::string& original, const std::string& reader,
                                          const ArmorDigests& armor, const HashedFile& hashed)
{
    if (std::optional<std::string> refusal = UnhashedInput(original, reader, hashed))
        return refusal;
    const std::optional<std::string>& digest = hashed.digest;
    if (!digest || *digest == armor.sourceDigest)
        return std::nullopt;
    // Bytes written while they were hashed make no other original: the
    // file changed during the job.
    if (hashed.stamp && platform::StampOfFile(reader) != hashed.stamp)
        throw InputChangedError(original);
    if (*digest == armor.targetDigest)
        return original + std::string(kAlreadyApplied);
    std::string notice = original + std::string(kNotTheOriginal);
    // The name is only ever shown, never taken as a path.
    if (const std::optional<std::string> name = HeaderNameAsUtf8(armor.sourceName); name && IsPrintableName(*name))
        notice += std::string(kWantedOriginal) + QuotedName(*name);
    return notice;
}

} // namespace

std::optional<std::optional<std::string>> DigestsForPatch(const std::string (&fields)[3], JobRequest& request,
                                                          const platform::WaitTick& tick)
{
    const std::string inputs[2] = {fields[0], fields[1]};
    const std::string readers[2] = {request.InputReader(0), request.InputReader(1)};
    const auto hashed = HashFiles(readers, tick);
    if (!hashed)
        return std::optional<std::string>();
    for (int i = 0; i < 2; ++i) {
        if (std::optional<std::string> refusal = UnhashedInput(inputs[i], readers[i], (*hashed)[i]))
            return refusal;
        request.inputStamps[i] = (*hashed)[i].stamp;
    }
    const std::optional<std::string>& original = (*hashed)[0].digest;
    const std::optional<std::string>& target = (*hashed)[1].digest;
    if (original && target) {
        request.applicationHeader = PatchHeaderFor(fields[0], *original, (*hashed)[0].stamp && (*hashed)[0].stamp->size == 0,
                                                   fields[1], *target);
        request.targetDigest = *target;
        request.sourceDigest = *original;
    }
    return std::nullopt;
}

std::string PatchHeaderFor(const std::string& original, const std::string& originalDigest, bool originalEmpty,
                           const std::string& target, const std::string& targetDigest)
{
    if (originalEmpty)
        return NamePart(target, HostPathSyntax()) + "#" + targetDigest + "//";
    return ArmoredHeader(NamePart(target, HostPathSyntax()), targetDigest, NamePart(original, HostPathSyntax()),
                         originalDigest);
}

std::optional<PatchStart> ReadPatchStart(const std::string& patch, const platform::WaitTick& tick)
{
    // A file system that hangs must not freeze the window, nor keep a stop
    // from ending the read.
    return ReadDetached<PatchStart>(
        [patch] {
            PatchStart read;
            PatchHeader header = ReadPatchHeader(patch, &read.stamp);
            read.digests = std::move(header.digests);
            // The name is only ever shown, never taken as a path.
            if (header.plainSourceName)
                read.wantedOriginal = ShownPlainSourceName(*header.plainSourceName);
            return read;
        },
        tick);
}

bool OriginalJudge::EndsTheJobNow()
{
    if (m_judged)
        return false;
    const std::optional<HashedFile> hashed = m_checks.OriginalIfDone();
    return hashed && Judge(*hashed);
}

bool OriginalJudge::Await(const platform::WaitTick& tick)
{
    if (m_judged)
        return true;
    const std::optional<HashedFile> hashed = m_checks.AwaitOriginal(tick);
    if (!hashed)
        return false;
    Judge(*hashed);
    return true;
}

bool OriginalJudge::Judge(const HashedFile& hashed)
{
    m_judged = true;
    // Changed between its hold and its hash: no digest judges it.
    if (m_request.inputStamps[0] && hashed.stamp && hashed.stamp != m_request.inputStamps[0]) {
        m_changed = true;
        return true;
    }
    // The job's own check of its inputs then knows the stamp too.
    m_request.inputStamps[0] = hashed.stamp;
    try {
        m_notice = OriginalNotice(m_original, m_request.InputReader(0), m_armor, hashed);
        m_alreadyApplied = m_notice && hashed.digest && *hashed.digest == m_armor.targetDigest;
    } catch (const InputChangedError&) {
        m_changed = true;
    }
    return m_notice || m_changed;
}

} // namespace vandrel
