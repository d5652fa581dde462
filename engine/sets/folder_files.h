#pragma once
// The files a set is made from or applied to: every regular file under a
// folder, subfolders included, by its path relative to the folder.

#include "engine/platform/platform.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::sets {

struct FolderFile {
    std::string relative;          // '/'-separated, UTF-8
    std::filesystem::path path;    // the file itself
    std::uint64_t size = 0;
    std::string digest = {};       // filled in once hashed
    std::optional<platform::FileStamp> stamp = {};  // as it was when hashed
};

struct FolderListing {
    std::vector<FolderFile> files;  // sorted by relative path
    // Symbolic links that lead out of the folder, or nowhere: never followed.
    // A link to a file inside the folder counts as that file under its own name;
    // a link to a folder is never entered, so no walk can loop.
    std::vector<std::string> linksOut;
    // Empty folders, which a set does not carry.
    std::vector<std::string> emptyFolders;
};

// Raises std::filesystem::filesystem_error when a folder cannot be read.
FolderListing ListFolderFiles(const std::filesystem::path& root);

// True when `inner` is `outer` or lies inside it (both made absolute and
// normal, links resolved where they exist).
bool IsSameOrInside(const std::filesystem::path& inner, const std::filesystem::path& outer);

// A path as the system's byte string (what the commands' fields hold).
std::string SystemText(const std::filesystem::path& path);
// A set's relative path ('/'-separated UTF-8) under `root`.
std::filesystem::path PathUnder(const std::filesystem::path& root, const std::string& relative);

} // namespace vandrel::sets
