#include "engine/commands/field_checks.h"

#include "engine/platform/paths.h"
#include "engine/platform/platform.h"

namespace vandrel {
namespace {

// True when the folder that holds `path` is the work folder itself, by
// whatever name (a link, "..", another spelling) it is reached.
bool LiesInWorkFolder(const std::string& path, const std::string& work)
{
    std::string folder = FolderPart(path, HostPathSyntax());
    if (folder.empty())
        folder = ".";
    return platform::SameFile(folder, work);
}

} // namespace

std::optional<std::string> InputRefusal(const CommandTexts& texts, const std::string (&fields)[3], int field)
{
    if (platform::FileExists(fields[field]))
        return std::nullopt;
    if (platform::IsSpecialFile(fields[field]))
        return fields[field] + std::string(kNotARegularFile);
    return std::string(texts.missingPrefix[field]) + fields[field] + " 文件不存在！";
}

std::optional<std::string> FieldsRefusal(const CommandTexts& texts, const std::string (&fields)[3],
                                         const std::string& work)
{
    for (int i = 0; i < 3; ++i) {
        if (fields[i].empty())
            return std::string(texts.emptyField[i]);
    }
    // A path the encoder or the command interpreter would read differently
    // cannot even be tested for presence faithfully.
    for (const std::string& field : fields) {
        if (!platform::PathFitsCodePages(field))
            return std::string(kCodePageRefusal);
    }
    // On Windows "a.bin:s" names a stream inside "a.bin", not a file of its own.
    for (const std::string& field : fields) {
        if (HoldsColonPastTheDrive(field, HostPathSyntax()))
            return field + std::string(kNotARegularFile);
    }
    for (int i = 0; i < 2; ++i) {
        if (std::optional<std::string> refusal = InputRefusal(texts, fields, i))
            return refusal;
    }
    // The encoder empties its output before reading its inputs.
    if (platform::SameFile(fields[2], fields[0]) || platform::SameFile(fields[2], fields[1]))
        return std::string(texts.sameFile);
    if (HasLineBreak(fields[0]) || HasLineBreak(fields[1]) || HasLineBreak(fields[2]))
        return std::string(kLineBreakRefusal);
    const std::string& output = fields[2];
    // A link, a FIFO, a device or a folder at the output's name is never
    // written through or replaced.
    if (platform::KindOfEntry(output) == platform::EntryKind::Other)
        return output + std::string(kNotARegularFile);
    // The encoder writes a file beside the output, whose name is longer.
    if (!platform::RoomForFileBeside(output))
        return output + " 的路径太长，无法保存";
    // The clean-up after the job would delete it again, or the job would read it as its outcome.
    if (LiesInWorkFolder(output, work))
        return std::string(kInWorkFolderRefusal);
    return std::nullopt;
}

} // namespace vandrel
