/*
 * Walks a folder tree into a listing of regular files, links that lead out of it, and empty
 * subfolders, with the files sorted by relative path. The path helpers turn a listed path into the
 * '/'-separated relative text a set stores, and turn that text back into a path under another
 * root. IsSameOrInside decides which links stay inside the folder by comparing both paths part by
 * part after normalizing them.
 */
#include "engine/sets/folder_files.h"

#include "engine/platform/folder_outputs.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace vandrel::sets {
namespace {

std::string RelativeText(const fs::path& path, const fs::path& root)
{
    // lexically_relative works on the path text alone, so entry paths must begin with `root`
    // exactly as given rather than the canonical root; that is why the iterator and this call both
    // take `root`. Example: root "a" and entry "a/b/c.txt" give "b/c.txt".
    const std::u8string text = path.lexically_relative(root).generic_u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

FolderListing ListFolderFiles(const fs::path& root)
{
    FolderListing listing;
    // The canonical root is what link targets are compared against, because those targets also
    // have every link resolved.
    const fs::path canonicalRoot = fs::canonical(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& entry = *it;
        // symlink_status describes the link itself rather than what it points to, so links are
        // sorted out before the folder test below.
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            std::error_code error;
            const fs::path target = fs::canonical(entry.path(), error);
            // A link to a folder inside the root matches neither branch, so it is neither listed
            // nor entered.
            if (!error && fs::is_regular_file(target) && IsSameOrInside(target, canonicalRoot))
                listing.files.push_back({RelativeText(entry.path(), root), entry.path(), fs::file_size(target)});
            else if (error || !fs::is_directory(target) || !IsSameOrInside(target, canonicalRoot))
                listing.linksOut.push_back(RelativeText(entry.path(), root));
            continue;
        }
        if (fs::is_directory(status)) {
            if (fs::is_empty(entry.path()))
                listing.emptyFolders.push_back(RelativeText(entry.path(), root));
            continue;
        }
        if (fs::is_regular_file(status))
            listing.files.push_back({RelativeText(entry.path(), root), entry.path(), entry.file_size()});
        // FIFOs, sockets and devices are no files to patch.
    }
    // Sorting by the UTF-8 bytes makes the order independent of the order in which the system
    // returned the entries.
    std::sort(listing.files.begin(), listing.files.end(),
              [](const FolderFile& a, const FolderFile& b) { return a.relative < b.relative; });
    return listing;
}

bool IsSameOrInside(const fs::path& inner, const fs::path& outer)
{
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and normalizes the rest
    // by its text, so a path not yet created can still be checked.
    const fs::path a = fs::weakly_canonical(fs::absolute(inner), error);
    const fs::path b = fs::weakly_canonical(fs::absolute(outer), error);
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        // Example: "/x/y/" ends in an empty part, which is skipped; "/x/y/z" counts as inside
        // "/x/y" because its extra parts are never compared.
        if (bi->empty() && std::next(bi) == b.end())
            break;  // a trailing separator
        if (ai == a.end() || *ai != *bi)
            return false;
    }
    return true;
}

std::string SystemText(const fs::path& path) { return platform::EngineText(path); }

// The stored bytes are read as UTF-8 text, whatever the system's narrow encoding is.
fs::path PathUnder(const fs::path& root, const std::string& relative)
{
    return root / fs::path(std::u8string(relative.begin(), relative.end()));
}

} // namespace vandrel::sets
