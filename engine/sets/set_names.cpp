/*
 * Derives set and folder names from the names proposed for single files, and finds the readable
 * sets in a folder. Name checks ignore ASCII letter case. ReadableSetsIn opens each candidate zip
 * and keeps it only when its manifest parses.
 */
#include "engine/sets/set_names.h"

#include "engine/platform/folder_outputs.h"
#include "engine/sets/folder_files.h"
#include "engine/sets/set_archive.h"
#include "engine/sets/set_manifest.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vandrel::sets {
namespace {

bool EndsWithNoCase(const std::string& text, std::string_view end)
{
    // Compares byte by byte and folds only single-byte letters, so every other character must
    // match exactly.
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace

std::string SetNameFromPatchName(const std::string& patchName, PathSyntax syntax)
{
    // Cuts off as many characters as ExtensionPart reports, then appends the set extension.
    return patchName.substr(0, patchName.size() - ExtensionPart(patchName, syntax).size()) + std::string(kSetExtension);
}

std::string FolderNameFromOutputName(const std::string& outputName)
{
    // The set extension is tried before ".zip", so "s2.vandrel.zip" gives "s2", not "s2.vandrel".
    // A name that is nothing but the extension stays whole.
    for (std::string_view end : {kSetExtension, std::string_view(".zip")}) {
        if (EndsWithNoCase(outputName, end) && outputName.size() > end.size())
            return outputName.substr(0, outputName.size() - end.size());
    }
    return outputName;
}

bool HasSetExtension(const std::string& name) { return EndsWithNoCase(name, kSetExtension); }

std::vector<std::string> ReadableSetsIn(const std::string& folder)
{
    // A folder that cannot be listed holds no set.
    std::vector<std::string> sets;
    std::error_code error;
    // With the error_code form, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(platform::NativePath(folder), error)) {
        const std::string path = SystemText(entry.path());
        // The cheap name check comes first, so only files with the set extension are opened as
        // zips.
        if (!HasSetExtension(path) || !entry.is_regular_file(error))
            continue;
        auto opened = SetArchiveReader::Open(path);
        if (std::holds_alternative<std::string>(opened))
            continue;
        const std::optional<std::string> manifest =
            std::get<std::unique_ptr<SetArchiveReader>>(opened)->ReadText(std::string(kManifestName), kMostManifestBytes);
        if (manifest && std::holds_alternative<SetManifest>(ParseManifest(*manifest)))
            sets.push_back(path);
    }
    // Directory order is unspecified; sorting gives the same list each time.
    std::sort(sets.begin(), sets.end());
    return sets;
}

std::string WithoutTrailingSeparators(const std::string& path, PathSyntax syntax)
{
    // A root ("/", "D:\\") stays as it is.
    std::string trimmed = path;
    const auto separatorAtEnd = [&] {
        const char last = trimmed.back();
        // A trailing separator is dropped only while NamePart finds no name after it.
        return (last == '/' || (syntax == PathSyntax::Windows && last == '\\')) && NamePart(trimmed, syntax).empty();
    };
    // Trimming stops at three characters on Windows, as in "D:\", and at one elsewhere, as in "/".
    // For example, "D:\data\\" becomes "D:\data".
    while (trimmed.size() > (syntax == PathSyntax::Windows ? 3u : 1u) && separatorAtEnd())
        trimmed.pop_back();
    return trimmed;
}

} // namespace vandrel::sets
