#pragma once
// What a patch set's output needs beyond a single file's: writing a held file
// at chosen offsets (the set's zip), copying a file as the file system best
// allows, flushing a folder, and giving a finished folder its name in one step.

#include "engine/platform/outputs.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace vandrel::platform {

// An engine text (the system's encoding: UTF-8 on Linux, the ANSI code page
// on Windows) as a path of the standard library, and back.
std::filesystem::path NativePath(const std::string& text);
std::string EngineText(const std::filesystem::path& path);

// UTF-8 text in Unicode's composed normal form (NFC), so that two names that
// differ only in how an accented letter is spelled compare equal; the text
// unchanged when it is no valid UTF-8. Linux: libunistring; Windows: NormalizeString.
std::string ComposedUtf8(const std::string& utf8);

// Writes all of `bytes` at `offset` of the held file; false on any failure.
bool WriteFileBesideAt(const FileBeside& file, std::uint64_t offset, std::span<const char> bytes) noexcept;

// Copies the regular file `from` to the new file `to` (never replacing one),
// sharing the data where the file system can (Linux: a reflink, else
// copy_file_range; Windows: CopyFileW), and starts writing it to the disk
// without waiting: many copies are flushed at the end by FlushFile, which
// then finds little left to do. Raises PlatformError naming the file on
// failure, and leaves no partial `to` behind.
void CopyFileStartingWriteBack(const std::string& from, const std::string& to);

// Flushes the regular file at `path` to the disk; PlatformError when it cannot.
void FlushFile(const std::string& path);

// Flushes every regular file of `paths`, all in one file system, to the
// disk; PlatformError naming the file that cannot be. Linux flushes many at
// once with the file system (one journal commit in place of one per file).
void FlushFiles(std::span<const std::string> paths);

// Flushes a folder's entries to the disk (POSIX; nothing on Windows, whose
// renames are flushed with the volume).
void FlushFolder(const std::string& folder) noexcept;

// Gives the folder `from` the name `to` in one step, never replacing or
// merging into anything that holds `to`. False with the system's words in
// `reason` when it cannot; `taken` then says whether `to` was in the way.
bool RenameFolderNoReplace(const std::string& from, const std::string& to, std::string& reason, bool& taken) noexcept;

} // namespace vandrel::platform
